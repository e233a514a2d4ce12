#include "cli/run_records.h"

#include "cli/exit_codes.h"
#include "cli/terminal_view.h"
#include "records/records_file.h"

namespace q8::cli {

RecordOutcome OutcomeOfExitCode(int exitCode) {
    switch (exitCode) {
        case kDone:
            return RecordOutcome::Done;
        case kInterrupted:
            return RecordOutcome::Interrupted;
        default:
            return RecordOutcome::Failed;
    }
}

void KeepRecord(const UpdateRecord& record) {
    const RecordsFile file(DefaultRecordsFile());
    if (const QString error = file.Append(record); !error.isEmpty()) {
        TerminalView::Error(QStringLiteral("q8ctl: the update record could not be kept: ") + error);
    }
}

}  // namespace q8::cli
