// q8ctl ports: the COM map, with the stable name of each device and whether it can be opened.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <map>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_lines.h"
#include "cli/update_monitor.h"
#include "device/port_access.h"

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

QString AccessWord(PortAccess::Kind kind) {
    switch (kind) {
        case PortAccess::Kind::Free:
            return QStringLiteral("free");
        case PortAccess::Kind::Busy:
            return QStringLiteral("busy");
        case PortAccess::Kind::NoPermission:
            return QStringLiteral("no permission");
        case PortAccess::Kind::Missing:
            break;
    }
    return QStringLiteral("no such device");
}

// The same values as the text line: number, device, stable name, access (with who holds the
// port, or what to do about a permission), and the text line's access words.
QJsonObject PortEvent(int port, const QString& canonical, const QString& stableName,
                      const PortAccess& access) {
    QJsonObject event{
        {QStringLiteral("event"), QStringLiteral("port")},
        {QStringLiteral("port"), QStringLiteral("COM%1").arg(port)},
        {QStringLiteral("device"), canonical},
        {QStringLiteral("stable_name"), stableName.isEmpty() ? QJsonValue() : stableName},
        {QStringLiteral("access"), AccessWord(access.kind)},
        {QStringLiteral("text"), AccessText(access)},
    };
    if (access.kind == PortAccess::Kind::Busy) {
        event.insert(QStringLiteral("holders"), QJsonArray::fromStringList(access.holders));
    }
    if (access.kind == PortAccess::Kind::NoPermission) {
        event.insert(QStringLiteral("advice"), PermissionAdvice(access));
    }
    return event;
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

int RunPorts(bool json) {
    const auto stable = StableNames();
    int listed = 0;
    for (int port = 1; port <= kLastOnePort; ++port) {
        const auto number = static_cast<std::uint16_t>(port);
        const QString device = PortDevicePath(number);
        if (device.isEmpty() || !QFileInfo::exists(device)) continue;
        const PortAccess access = CheckPortAccess(number);
        const QString canonical = QFileInfo(device).canonicalFilePath();
        const auto name = stable.find(canonical);
        const QString stableName = name == stable.end() ? QString() : name->second;
        if (json) {
            PrintJsonLine(PortEvent(port, canonical, stableName, access));
        } else {
            PrintResult(QStringLiteral("COM%1\t%2\t%3\t%4")
                            .arg(port)
                            .arg(canonical, stableName.isEmpty() ? QStringLiteral("-") : stableName,
                                 AccessText(access)));
        }
        ++listed;
    }
    if (json) {
        PrintJsonLine({{QStringLiteral("event"), QStringLiteral("result")},
                       {QStringLiteral("exit_code"), static_cast<int>(kDone)},
                       {QStringLiteral("result"), QLatin1String(ResultWord(kDone))},
                       {QStringLiteral("ports"), listed}});
    } else if (listed == 0) {
        PrintResult(QStringLiteral("no COM port names a device"));
    }
    return kDone;
}

}  // namespace q8::cli
