// The name a port keeps across re-plugging: the URL of a network entry, the /dev/serial/by-id
// name of its device when there is one, else the device's own path.
#pragma once

#include <QString>
#include <cstdint>

namespace q8 {

// Empty when the number names no port. byIdFolder: where the stable names are looked for (a test
// gives a folder of its own).
QString PortStableName(std::uint16_t port,
                       const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

}  // namespace q8
