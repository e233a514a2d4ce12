/*
 * Chooses between the program's folder and the home folder by asking whether the first can be
 * written; the home folder itself is not tested.
 */
#include "core/default_log_folder.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

namespace q8 {

// Creating a file in a folder takes both write and search permission, hence W_OK | X_OK. A missing
// path or a plain file already fails isDir().
bool FolderIsWritable(const QString& folder, FileCalls& calls) {
    return QFileInfo(folder).isDir() &&
           calls.Access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

bool FolderIsWritable(const QString& folder) {
    return FolderIsWritable(folder, RealFileCalls());
}

QString DefaultLogFolder(const QString& programFolder, const QString& homeFolder,
                         const std::function<bool(const QString&)>& canWrite) {
    return canWrite(programFolder) ? programFolder : homeFolder;
}

}  // namespace q8
