// q8ctl ports: the COM map, with the stable name of each device and whether it can be opened,
// and each port behind a serial server with whether its server can be reached.
#include <QFileInfo>
#include <QJsonArray>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_lines.h"
#include "cli/update_monitor.h"
#include "device/network_port_check.h"
#include "device/port_access.h"
#include "device/port_display_name.h"

namespace q8::cli {

namespace {

// Both loops below run from 1 through this number, so PortsNamingDevices and RunPorts look at the
// same ports. It has to fit std::uint16_t, because each loop casts its counter to that type and a
// larger value would wrap.
constexpr int kLastOnePort = 254;

// Wording for a person, where AccessWord gives one fixed word per kind. A busy port may come
// without holders, and then the text stops at "busy"; holders a and b give "busy, held by a, b".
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
        case PortAccess::Kind::Network:
            return QStringLiteral("network port");
        case PortAccess::Kind::Missing:
            break;
    }
    return QStringLiteral("no such device");
}

// Depends on the kind alone, so a script can compare the result. The details that AccessText mixes
// into its sentence go into fields of their own in PortEvent.
QString AccessWord(PortAccess::Kind kind) {
    switch (kind) {
        case PortAccess::Kind::Free:
            return QStringLiteral("free");
        case PortAccess::Kind::Busy:
            return QStringLiteral("busy");
        case PortAccess::Kind::NoPermission:
            return QStringLiteral("no permission");
        case PortAccess::Kind::Network:
            return QStringLiteral("network");
        case PortAccess::Kind::Missing:
            break;
    }
    return QStringLiteral("no such device");
}

// The same values as the text line: number, device, stable name, access (with who holds the
// port, or what to do about a permission), and the text line's access words.
QJsonObject PortEvent(int port, const QString& canonical, const QString& stableName,
                      const PortAccess& access) {
    // An empty stable name becomes JSON null here, while the text line prints "-" for it.
    QJsonObject event{
        {QStringLiteral("event"), QStringLiteral("port")},
        {QStringLiteral("port"), QStringLiteral("COM%1").arg(port)},
        {QStringLiteral("device"), canonical},
        {QStringLiteral("stable_name"), stableName.isEmpty() ? QJsonValue() : stableName},
        {QStringLiteral("access"), AccessWord(access.kind)},
        {QStringLiteral("text"), AccessText(access)},
    };
    // The key is there for each busy port, with an empty array when no holder is known, and absent
    // for the other kinds.
    if (access.kind == PortAccess::Kind::Busy) {
        event.insert(QStringLiteral("holders"), QJsonArray::fromStringList(access.holders));
    }
    if (access.kind == PortAccess::Kind::NoPermission) {
        event.insert(QStringLiteral("advice"), PermissionAdvice(access));
    }
    return event;
}

// The connected flag is tested before the kind, so a check that connected reads "ok" whatever its
// kind says. How the option negotiation went is told separately by NegotiationWord.
QString ConnectWord(const NetworkCheck& check) {
    if (check.connected) return QStringLiteral("ok");
    switch (check.kind) {
        case NetworkCheck::Kind::NoSuchHost:
            return QStringLiteral("no such host");
        case NetworkCheck::Kind::Refused:
            return QStringLiteral("refused");
        case NetworkCheck::Kind::TimedOut:
            return QStringLiteral("timed out");
        case NetworkCheck::Kind::TlsExpired:
            return QStringLiteral("tls expired");
        case NetworkCheck::Kind::TlsWrongHost:
            return QStringLiteral("tls wrong host");
        case NetworkCheck::Kind::TlsUnknownCa:
            return QStringLiteral("tls unknown ca");
        case NetworkCheck::Kind::TlsOther:
            return QStringLiteral("tls other");
        case NetworkCheck::Kind::BadUrl:
            return QStringLiteral("bad url");
        // Reached only when connected is false, so all three of these kinds read "unreachable".
        case NetworkCheck::Kind::Reachable:
        case NetworkCheck::Kind::OptionRefused:
        case NetworkCheck::Kind::Unreachable:
            break;
    }
    return QStringLiteral("unreachable");
}

QString NegotiationWord(NetworkCheck::Negotiation negotiation) {
    switch (negotiation) {
        case NetworkCheck::Negotiation::Accepted:
            return QStringLiteral("accepted");
        case NetworkCheck::Negotiation::Refused:
            return QStringLiteral("refused");
        case NetworkCheck::Negotiation::NoAnswer:
            return QStringLiteral("no answer");
        case NetworkCheck::Negotiation::NotTried:
            break;
    }
    return QStringLiteral("not tried");
}

// A port behind a serial server: its number, its URL, no stable name, and what a connect to its
// server found.
void PrintNetworkPort(int port, const QString& url, bool json) {
    NetworkCheckOptions options;
    // The ports command has no option for a CA file, so the advice points to the URL in the port's
    // entry.
    options.caAdvice = QStringLiteral("add ca=FILE with its CA to the entry's URL");
    // Ports are checked one after another, so the time each check takes adds to the run time of
    // the whole listing.
    const NetworkCheck check = CheckNetworkPort(url, options);
    if (!json) {
        // The two strings go into one arg call, which fills %2 and %3 in a single pass. With
        // chained calls, a URL containing "%3A" would have its "%3" taken for the next
        // placeholder.
        PrintResult(QStringLiteral("COM%1\t%2\t-\t%3").arg(port).arg(url, check.text));
        return;
    }
    PrintJsonLine({
        {QStringLiteral("event"), QStringLiteral("port")},
        {QStringLiteral("port"), QStringLiteral("COM%1").arg(port)},
        {QStringLiteral("device"), url},
        {QStringLiteral("stable_name"), QJsonValue()},
        {QStringLiteral("access"), AccessWord(PortAccess::Kind::Network)},
        {QStringLiteral("text"), check.text},
        {QStringLiteral("network"),
         QJsonObject{{QStringLiteral("connect"), ConnectWord(check)},
                     {QStringLiteral("negotiation"), NegotiationWord(check.negotiation)},
                     {QStringLiteral("text"), check.text}}},
    });
}

}  // namespace

std::vector<std::uint16_t> PortsNamingDevices() {
    std::vector<std::uint16_t> ports;
    for (int port = 1; port <= kLastOnePort; ++port) {
        const QString device = PortDevicePath(static_cast<std::uint16_t>(port));
        // QFileInfo::exists follows symbolic links, so an entry whose link points to a device that
        // is gone is left out.
        if (!device.isEmpty() && QFileInfo::exists(device)) {
            ports.push_back(static_cast<std::uint16_t>(port));
        }
    }
    return ports;
}

// Returns kDone whatever the ports look like: a busy or unreachable port is a result of the
// listing, not a failure of the command.
int RunPorts(bool json) {
    int listed = 0;
    for (int port = 1; port <= kLastOnePort; ++port) {
        const auto number = static_cast<std::uint16_t>(port);
        const QString device = PortDevicePath(number);
        if (device.isEmpty() || !QFileInfo::exists(device)) continue;
        const PortAccess access = CheckPortAccess(number);
        // Counted before the network branch, so ports behind a server are part of the "ports"
        // total and also keep the "no COM port" line away.
        ++listed;
        if (access.kind == PortAccess::Kind::Network) {
            PrintNetworkPort(port, access.url, json);
            continue;
        }
        // The links are resolved first, since the stable name is looked up from the real device
        // path. Network ports have left the loop by now, as their device is a URL.
        const QString canonical = QFileInfo(device).canonicalFilePath();
        const QString stableName = StableDeviceName(canonical);
        if (json) {
            PrintJsonLine(PortEvent(port, canonical, stableName, access));
        } else {
            // Four tab-separated fields in each line; the "-" holds the place of a missing stable
            // name so that the access text stays the fourth.
            PrintResult(QStringLiteral("COM%1\t%2\t%3\t%4")
                            .arg(port)
                            .arg(canonical, stableName.isEmpty() ? QStringLiteral("-") : stableName,
                                 AccessText(access)));
        }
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
