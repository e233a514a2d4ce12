#include "core/default_log_folder.h"

#include <QFileInfo>

namespace q8 {

bool FolderIsWritable(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

QString DefaultLogFolder(const QString& programFolder, const QString& homeFolder,
                         const std::function<bool(const QString&)>& canWrite) {
    return canWrite(programFolder) ? programFolder : homeFolder;
}

}  // namespace q8
