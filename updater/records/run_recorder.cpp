/*
 * Holds at most one open run: Begin sets start_ and End clears it, and the two other ending
 * methods do nothing while it is empty. Each ending goes through End, which builds the record and
 * appends it, and the append's error text travels back to the caller.
 */
#include "records/run_recorder.h"

namespace q8 {

QString RunRecorder::Begin(RecordCommand command, const Connection& connection,
                           const UpdateReport& report, std::optional<std::int64_t> serial) {
    QString error;
    if (start_) error = End(OutcomeOfReport(report), report, connection);
    start_ = StartOfRun(command, connection, {});
    if (serial) start_->serial = serial;
    clock_.start();
    return error;
}

QString RunRecorder::EndIfOver(bool secondHalfPending, const UpdateReport& report,
                               const Connection& connection) {
    if (!start_ || secondHalfPending) return {};
    return End(OutcomeOfReport(report), report, connection);
}

QString RunRecorder::EndInterrupted(const UpdateReport& report, const Connection& connection) {
    if (!start_) return {};
    return End(RecordOutcome::Interrupted, report, connection);
}

QString RunRecorder::End(RecordOutcome outcome, const UpdateReport& report,
                         const Connection& connection) {
    RunEnd end;
    end.outcome = outcome;
    end.report = &report;
    end.versionNow = connection.Identity().version;
    end.seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
    const UpdateRecord record = RecordOfRun(*start_, end);
    // Closed before the append, so a run whose record cannot be written is not ended and recorded
    // a second time.
    start_.reset();
    return file_.Append(record);
}

}  // namespace q8
