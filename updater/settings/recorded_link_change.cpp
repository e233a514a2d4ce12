// The Configure Device commands' link changes and their set records: a change that sent the
// device a command leaves one, done when every command was taken and no fault cut it short.
// The record never changes the command's result; an append that fails is logged as the update
// records' are.
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/link_step_report.h"
#include "records/records_file.h"
#include "records/set_run.h"

namespace q8 {

bool UpdaterCore::RunRecordedLinkChange(LinkStep::Change change, const QString& setting,
                                        const QString& value, const LinkChangeRun& run) {
    SetRun record(connection_, {}, setting, value);
    const bool ranToEnd = RunReportingFaults(log_, LinkChangeFaultPrefix(change), [&] {
        run([&](const LinkStep& step) {
            record.Note(step);
            ReportStep(step);
        });
    });
    if (!record.SentCommand()) return ranToEnd;
    const RecordOutcome outcome =
        ranToEnd && !record.CommandFailed() ? RecordOutcome::Done : RecordOutcome::Failed;
    if (const std::optional<UpdateRecord> kept = record.End(connection_, outcome)) {
        NoteRecordError(q8::RecordsFile(recorder_.File()).Append(*kept));
    }
    return ranToEnd;
}

}  // namespace q8
