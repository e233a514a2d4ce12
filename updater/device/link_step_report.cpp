/*
 * Hands a link step to the caller's log and display callbacks, and words the prefix for a fault by
 * the change it happened in.
 */
#include "device/link_step_report.h"

namespace q8 {

void ReportLinkStep(const LinkStep& step, const std::function<void(const QString&)>& log,
                    const std::function<void(const LinkStep&)>& show) {
    // Only a parity step that succeeded is shown early; a failed one is logged first like the
    // other steps.
    const bool shownFirst = step.change == LinkStep::Change::ToModbus &&
                            step.kind == LinkStep::Kind::Parity && step.ok();
    if (shownFirst) show(step);
    // A step that is no command is still shown, but leaves no line. Either way show runs exactly
    // once.
    if (step.IsCommand()) log(LinkStepLine(step));
    if (!shownFirst) show(step);
}

QString LinkChangeFaultPrefix(LinkStep::Change change) {
    switch (change) {
        case LinkStep::Change::ToModbus:
            return QStringLiteral("Error changing to modbus communication mode: ");
        case LinkStep::Change::ToStandard:
            return QStringLiteral("Error changing to standard communication mode: ");
        case LinkStep::Change::BaudRate:
            return QStringLiteral("Error changing baud rate: ");
        case LinkStep::Change::Parity:
            return QStringLiteral("Error changing parity: ");
        case LinkStep::Change::Address:
            return QStringLiteral("Failed to Set New Address: ");
    }
    return {};
}

}  // namespace q8
