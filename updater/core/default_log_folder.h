// The folder the activity-log save dialog starts in when none was remembered.
#pragma once

#include <QString>
#include <functional>

#include "core/file_calls.h"

namespace q8 {

// True when files can be created in the folder (a read-only file system says no to root too).
bool FolderIsWritable(const QString& folder, FileCalls& calls);
bool FolderIsWritable(const QString& folder);

// The program's folder, unless it cannot be written (an installed program): then the user's
// home folder.
QString DefaultLogFolder(
    const QString& programFolder, const QString& homeFolder,
    const std::function<bool(const QString&)>& canWrite = [](const QString& folder) {
        return FolderIsWritable(folder);
    });

}  // namespace q8
