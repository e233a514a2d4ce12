// A journal that could not be written at the end of an update (a full or read-only folder): what
// the file still says, what the device holds, and what to do once the folder can be written
// again. The window logs it; q8ctl ends with it as a file error.
#pragma once

#include <QString>

#include "update/update_report.h"

namespace q8 {

QString JournalBehindText(const UpdateReport::JournalBehind& behind);

}  // namespace q8
