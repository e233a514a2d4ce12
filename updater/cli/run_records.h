// The update records q8ctl leaves (records/records_file.h): a record appended to the user's
// records file, a note on standard error when it cannot be (the command's result does not
// depend on it).
#pragma once

#include "records/update_record.h"

namespace q8::cli {

// The outcome a record gives an exit code.
RecordOutcome OutcomeOfExitCode(int exitCode);

void KeepRecord(const UpdateRecord& record);

}  // namespace q8::cli
