// The name a COM number is shown by beside its number: the URL of a network port, the stable
// /dev/serial/by-id name of a device that has one, else the device's path.
#pragma once

#include <QString>
#include <cstdint>

namespace q8 {

inline const QString kStableNameFolder = QStringLiteral("/dev/serial/by-id");

// The entry of byIdFolder that leads to the canonical device path (the first in name order);
// empty when none does.
QString StableDeviceName(const QString& canonical, const QString& byIdFolder = kStableNameFolder);

// Empty when the number names nothing.
QString PortDisplayName(std::uint16_t port, const QString& byIdFolder = kStableNameFolder);

}  // namespace q8
