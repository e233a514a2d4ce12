/*
 * Picks the name to show for a COM number by trying a URL first, then a stable link to the device,
 * then its resolved path. The plain entry is used when that path cannot be resolved.
 */
#include "device/port_display_name.h"

#include <QDir>
#include <QFileInfo>

#include "device/network_port_name.h"
#include "device/port_access.h"

namespace q8 {

QString StableDeviceName(const QString& canonical, const QString& byIdFolder) {
    // A dangling link in the folder also resolves to an empty path, so without this test it would
    // match an empty canonical.
    if (canonical.isEmpty()) return {};
    const QDir folder(byIdFolder);
    // Of two names for one device, the first in name order: a remembered link is keyed by it.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        if (QFileInfo(entry.absoluteFilePath()).canonicalFilePath() == canonical) {
            return entry.absoluteFilePath();
        }
    }
    return {};
}

QString PortDisplayName(std::uint16_t port, const QString& byIdFolder) {
    if (const QString url = PortUrl(port); !url.isEmpty()) return url;
    const QString device = PortDevicePath(port);
    if (device.isEmpty()) return {};
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (const QString stable = StableDeviceName(canonical, byIdFolder); !stable.isEmpty()) {
        return stable;
    }
    return canonical.isEmpty() ? device : canonical;
}

}  // namespace q8
