/*
 * Finds a lasting name for a port by resolving the given path and the entries of the by-id folder
 * to canonical paths and comparing them; URLs pass through unchanged.
 */
#include "records/stable_port_name.h"

#include <QDir>
#include <QFileInfo>

namespace q8 {

bool IsPortUrl(const QString& device) {
    return device.contains(QStringLiteral("://"));
}

QString StablePortName(const QString& device, const QString& byIdFolder) {
    if (IsPortUrl(device)) return device;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty()) return {};
    const QDir folder(byIdFolder);
    // QDir::System is needed to list links to device nodes; sorting by name keeps the choice
    // steady when several entries match.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        if (QFileInfo(entry.absoluteFilePath()).canonicalFilePath() == canonical) {
            return entry.absoluteFilePath();
        }
    }
    return canonical;
}

}  // namespace q8
