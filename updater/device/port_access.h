// Whether a COM port's device can be opened right now, and if not, why: no such device, no
// permission (and the group that grants it), or held by another program (and which). The check
// opens the device without touching its line settings and closes it at once. A number whose
// entry holds a URL names a port behind a serial server: it is neither missing nor free, and
// the check does not connect to it (device/network_port_check.h does).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace q8 {

struct PortAccess {
    enum class Kind { Missing, NoPermission, Busy, Free, Network };
    Kind kind = Kind::Missing;
    QString device;       // the device path the number resolves to; empty when none
    QString url;          // Network: the URL the entry holds
    QString group;        // NoPermission: the group that owns the device
    QString owner;        // NoPermission: the user that owns the device
    unsigned mode = 0;    // NoPermission: its permission bits (0660, ...)
    QStringList holders;  // Busy: "1234 (minicom)" for every process that has it open
};

// How the check opens a device: returns an errno value, 0 when the device could be opened and
// locked (it is closed again at once). Tests put a seam here: as root, no permission is refused.
using DeviceOpenCheck = std::function<int(const QString& device)>;

// The real check: open(2) without becoming the controlling terminal, then the advisory lock
// the device libraries take.
int OpenAndLockDevice(const QString& device);

// The device COM<port> resolves to (the libraries' rules); empty when the number has none.
QString PortDevicePath(std::uint16_t port);

// The processes other than this one that hold the device open (/proc/<pid>/fd).
QStringList DeviceHolders(const QString& device);

// What to do about a device that may not be opened: join its group when that group may read and
// write it, else what to change (the node's group and mode, or its owner).
// "join the group dialout (sudo usermod -aG dialout $USER, then log in again)"
QString PermissionAdvice(const PortAccess& access);

PortAccess CheckPortAccess(std::uint16_t port, const DeviceOpenCheck& open = OpenAndLockDevice);

}  // namespace q8
