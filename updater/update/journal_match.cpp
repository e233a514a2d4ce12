#include "update/journal_match.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "device/network_port_name.h"
#include "device/port_access.h"

namespace q8 {

namespace {

constexpr int kLastComNumber = 255;

// COM<n> for a name that is a port number; 0 for any other.
int PortNumberOf(const QString& name) {
    static const QRegularExpression number(QStringLiteral("^(?:COM)?(\\d{1,3})$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = number.match(name.trimmed());
    if (!match.hasMatch()) return 0;
    const int port = match.captured(1).toInt();
    return port >= 1 && port <= kLastComNumber ? port : 0;
}

// The device a port name leads to now, resolved to its end, or the URL (without options) of the
// network port it names; empty when it leads nowhere.
QString DeviceNow(const QString& name) {
    if (IsNetworkPortName(name)) return NetworkPortIdentity(name.trimmed());
    const int number = PortNumberOf(name);
    if (number != 0) {
        const QString url = PortUrl(static_cast<std::uint16_t>(number));
        if (!url.isEmpty()) return NetworkPortIdentity(url);
    }
    const QString device =
        number != 0 ? PortDevicePath(static_cast<std::uint16_t>(number)) : name.trimmed();
    return device.isEmpty() ? QString() : QFileInfo(device).canonicalFilePath();
}

}  // namespace

QString JournalPortName(const QString& port) {
    if (const int number = PortNumberOf(port); number != 0) {
        return QStringLiteral("COM%1").arg(number);
    }
    const QString path = port.trimmed();
    if (IsNetworkPortName(path)) {
        const QString identity = NetworkPortIdentity(path);
        return identity.isEmpty() ? path : identity;
    }
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

bool SamePort(const QString& a, const QString& b) {
    const QString nameA = JournalPortName(a);
    const QString nameB = JournalPortName(b);
    if (nameA.isEmpty() || nameB.isEmpty()) return false;
    if (nameA == nameB) return true;
    const QString deviceA = DeviceNow(nameA);
    return !deviceA.isEmpty() && deviceA == DeviceNow(nameB);
}

std::vector<StoredJournal> JournalsOfPort(const std::vector<StoredJournal>& unfinished,
                                          const QString& port) {
    std::vector<StoredJournal> found;
    for (const StoredJournal& stored : unfinished) {
        if (SamePort(stored.journal.port, port)) found.push_back(stored);
    }
    return found;
}

std::vector<StoredJournal> JournalsOfDevice(const std::vector<StoredJournal>& unfinished,
                                            std::uint8_t deviceType, std::int32_t serialNumber,
                                            std::uint8_t address) {
    std::vector<StoredJournal> found;
    // A type never read says nothing about the device.
    if (deviceType == 0) return found;
    const bool fresh = IsFreshDevice(address, serialNumber);
    // A restore cut off after the address was written back and before the serial number: the
    // device answers at its own address with a fresh one's serial number.
    const bool addressOnly = !fresh && serialNumber == kFreshDeviceSerialNumber;
    for (const StoredJournal& stored : unfinished) {
        const DeviceIdentity& identity = stored.journal.record.identity;
        if (identity.deviceType != deviceType) continue;
        if (addressOnly) {
            if (identity.serialNumber != serialNumber &&
                stored.journal.record.link.address != address) {
                continue;
            }
        } else if (!fresh && identity.serialNumber != serialNumber) {
            continue;
        }
        found.push_back(stored);
    }
    return found;
}

}  // namespace q8
