// The name a port keeps across re-plugging: its /dev/serial/by-id name when one points at the
// same device, a serial server's URL as it is, else the device's canonical path; empty for a
// path that names nothing.
#pragma once

#include <QString>

namespace q8 {

bool IsPortUrl(const QString& device);

QString StablePortName(const QString& device,
                       const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

}  // namespace q8
