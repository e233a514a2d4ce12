// The folder the activity-log save dialog starts in when none was remembered.
#pragma once

#include <QString>
#include <functional>

namespace q8 {

// True when files can be created in the folder.
bool FolderIsWritable(const QString& folder);

// The program's folder, unless it cannot be written (an installed program): then the user's
// home folder.
QString DefaultLogFolder(const QString& programFolder, const QString& homeFolder,
                         const std::function<bool(const QString&)>& canWrite = FolderIsWritable);

}  // namespace q8
