#include "core/folder_of_path.h"

namespace q8 {

namespace {

// A colon only separates a folder when it ends a drive letter ("C:name"); on this system a
// colon is otherwise an ordinary file-name character.
bool IsDriveColon(const QString& path, qsizetype i) {
    return i == 1 && path.at(i) == QLatin1Char(':') && path.at(0).isLetter();
}

}  // namespace

QString FolderOfPath(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (IsDriveColon(path, i)) return path.left(i + 1);
        if (c == QLatin1Char('\\')) return path.left(i);
        if (c == QLatin1Char('/')) return i == 0 ? QStringLiteral("/") : path.left(i);
    }
    return {};
}

}  // namespace q8
