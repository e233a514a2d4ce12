// q8ctl ports: the COM map, with the stable name of each device and whether it can be opened.
#include <QDir>
#include <QFileInfo>
#include <map>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "discovery/port_access.h"

namespace q8::cli {

namespace {

constexpr int kLastOnePort = 254;

// Canonical device -> name under /dev/serial/by-id.
std::map<QString, QString> StableNames() {
    std::map<QString, QString> names;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& entry :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        names[entry.canonicalFilePath()] = entry.absoluteFilePath();
    }
    return names;
}

QString AccessText(const PortAccess& access) {
    switch (access.kind) {
        case PortAccess::Kind::Free:
            return QStringLiteral("free");
        case PortAccess::Kind::Busy:
            return access.holders.isEmpty() ? QStringLiteral("busy")
                                            : QStringLiteral("busy, held by ") +
                                                  access.holders.join(QStringLiteral(", "));
        case PortAccess::Kind::NoPermission:
            return QStringLiteral("no permission: ") + PermissionAdvice(access);
        case PortAccess::Kind::Missing:
            break;
    }
    return QStringLiteral("no such device");
}

}  // namespace

std::vector<std::uint16_t> PortsNamingDevices() {
    std::vector<std::uint16_t> ports;
    for (int port = 1; port <= kLastOnePort; ++port) {
        const QString device = PortDevicePath(static_cast<std::uint16_t>(port));
        if (!device.isEmpty() && QFileInfo::exists(device)) {
            ports.push_back(static_cast<std::uint16_t>(port));
        }
    }
    return ports;
}

int RunPorts() {
    const auto stable = StableNames();
    int listed = 0;
    for (int port = 1; port <= kLastOnePort; ++port) {
        const auto number = static_cast<std::uint16_t>(port);
        const QString device = PortDevicePath(number);
        if (device.isEmpty() || !QFileInfo::exists(device)) continue;
        const PortAccess access = CheckPortAccess(number);
        const auto name = stable.find(QFileInfo(device).canonicalFilePath());
        const QString canonical = QFileInfo(device).canonicalFilePath();
        PrintResult(QStringLiteral("COM%1\t%2\t%3\t%4")
                        .arg(port)
                        .arg(canonical, name == stable.end() ? QStringLiteral("-") : name->second,
                             AccessText(access)));
        ++listed;
    }
    if (listed == 0) PrintResult(QStringLiteral("no COM port names a device"));
    return kDone;
}

}  // namespace q8::cli
