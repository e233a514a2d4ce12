// Saving the activity log to a text file: the file dialog, the overwrite question, the file
// written through a temporary one, and the lines that report it.
#pragma once

#include <QString>
#include <optional>

#include "core/activity_log.h"
#include "core/file_calls.h"
#include "core/updater_view.h"

namespace q8 {

// Asks where to save (offering offeredFolder), asks before an existing file is overwritten
// (caption: the program's name) and writes the log's text there in the system's codeset. Every
// outcome is logged in the log itself. Gives the folder of the saved file, the next save's
// offered folder; nothing when no file was saved.
std::optional<QString> SaveActivityLog(ActivityLog& log, UpdaterView& view, FileCalls& files,
                                       const QString& caption, const QString& offeredFolder);

}  // namespace q8
