/*
 * Records a change of a link setting by comparing the link text taken in the constructor with the
 * one End takes afterwards. Note is called in between with the steps and keeps the first failed
 * command, which End puts into a failed record.
 */
#include "records/set_run.h"

#include "device/port_link_text.h"

namespace q8 {

SetRun::SetRun(const Connection& connection, const QString& port, const QString& setting,
               const QString& value)
    : start_(StartOfRun(RecordCommand::Set, connection, port)),
      change_{setting, value, PortLinkText(connection), {}} {
    clock_.start();
}

void SetRun::Note(const LinkStep& step) {
    if (!step.IsCommand()) return;
    sentCommand_ = true;
    // An ok result in firstFailure_ means no failure yet, so later failures do not replace the
    // first.
    if (!step.ok() && firstFailure_.ok()) firstFailure_ = step.result;
}

std::optional<UpdateRecord> SetRun::End(const Connection& connection, RecordOutcome outcome,
                                        std::optional<int> exitCode) const {
    RecordedChange change = change_;
    change.after = PortLinkText(connection);
    if (outcome == RecordOutcome::Done && change.after == change.before) return std::nullopt;
    RunEnd end;
    end.outcome = outcome;
    end.seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
    end.exitCode = exitCode;
    UpdateRecord record = RecordOfRun(start_, end);
    record.change = std::move(change);
    if (outcome == RecordOutcome::Failed) {
        // Without a report RecordOfRun names the step "connect"; the setting replaces it, as in
        // "set baud".
        record.failedStep = QStringLiteral("set ") + change_.setting;
        if (!firstFailure_.ok()) {
            record.failedCommand = QLatin1String(DeviceStepName(firstFailure_.step));
            record.status = firstFailure_.status;
        }
    }
    return record;
}

}  // namespace q8
