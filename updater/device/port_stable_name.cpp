/*
 * Resolves a COM number to a name that survives re-plugging, and falls back step by step to less
 * stable names when no better one exists.
 */
#include "device/port_stable_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "device/port_access.h"
#include "port_map.h"

namespace q8 {

QString PortStableName(std::uint16_t port, const QString& byIdFolder) {
    const QString entry = PortDevicePath(port);
    if (entry.isEmpty()) return {};
    if (const auto url = q8user::PortEntryUrl(QFile::encodeName(entry).toStdString())) {
        return QString::fromStdString(*url);
    }
    const QString device = QFileInfo(entry).canonicalFilePath();
    if (device.isEmpty()) return entry;  // a link whose device is gone
    const QDir byId(byIdFolder);
    for (const QFileInfo& name :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        // Links are compared by the node they lead to; the first match in name order wins, which
        // keeps the choice repeatable.
        if (name.canonicalFilePath() == device) return name.absoluteFilePath();
    }
    return device;
}

}  // namespace q8
