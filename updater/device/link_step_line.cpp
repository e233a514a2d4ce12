// The activity log's words for each step of a link change, as the settings commands have always
// logged them (the update's own link changes log the same lines).
#include "core/code_texts.h"
#include "device/connection.h"

namespace q8 {

namespace {

// Only the rate is read from the step: the parity line says even whatever step.parity holds.
QString ToModbusLine(const LinkStep& step) {
    switch (step.kind) {
        case LinkStep::Kind::Framing:
            return step.ok() ? QStringLiteral("Changed from standard to modbus protocol.")
                             : QStringLiteral("Failed to change from standard to modbus protocol.");
        case LinkStep::Kind::Parity:
            return step.ok() ? QStringLiteral("Changed to even parity.")
                             : QStringLiteral("Failed to change to even parity.");
        // Takes each kind other than framing and parity, so a new kind of step would be logged as
        // a baud rate change until it has its own case.
        default:
            // Success and failure take the rate's words from different caption functions.
            return step.ok() ? QStringLiteral("Changed baud rate to ") +
                                   BaudRateMenuCaption(Code(step.baudRate)) + QStringLiteral(".")
                             : QStringLiteral("Failed to change baud rate to ") +
                                   BaudRateCaption(Code(step.baudRate)) + QStringLiteral(".");
    }
}

// Framing is the one kind tested here; the rest are worded as the parity step.
QString ToStandardLine(const LinkStep& step) {
    if (step.kind == LinkStep::Kind::Framing) {
        return step.ok() ? QStringLiteral("Changed from modbus to standard protocol.")
                         : QStringLiteral("Failed to change from modbus to standard protocol.");
    }
    return step.ok() ? QStringLiteral("Changed to parity to none.")
                     : QStringLiteral("Failed to change to no parity.");
}

}  // namespace

// The change picks the wording, and the step's kind matters only inside the two protocol switches.
// For the same rate, a step of ToModbus ends with a full stop and a BaudRate change does not.
QString LinkStepLine(const LinkStep& step) {
    // An empty text means there is nothing to log; ReportLinkStep makes the same test before it
    // calls the log.
    if (!step.IsCommand()) return {};
    switch (step.change) {
        case LinkStep::Change::ToModbus:
            return ToModbusLine(step);
        case LinkStep::Change::ToStandard:
            return ToStandardLine(step);
        case LinkStep::Change::BaudRate:
            return (step.ok() ? QStringLiteral("Changed baud rate to ")
                              : QStringLiteral("Failed to change baud rate to ")) +
                   BaudRateMenuCaption(Code(step.baudRate));
        case LinkStep::Change::Parity:
            return (step.ok() ? QStringLiteral("Changed to ")
                              : QStringLiteral("Failed to change to ")) +
                   ParityText(Code(step.parity)) + QStringLiteral(" parity.");
        case LinkStep::Change::Address:
            // This is the one failure line that carries the status text.
            if (!step.ok()) {
                return QStringLiteral("Failed to restore device's address: ") +
                       StatusText(step.result.status);
            }
            return QStringLiteral("Changed address from %1 to %2.")
                .arg(static_cast<int>(step.fromAddress))
                .arg(static_cast<int>(step.toAddress));
    }
    // Reached only by a change without a case above, since each case returns.
    return {};
}

}  // namespace q8
