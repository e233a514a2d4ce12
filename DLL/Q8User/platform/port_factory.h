// Which kind of port reaches a device, and opening it.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/port.h"

namespace q8user::platform {

// Opens the port for device, exclusively; nothing when it cannot be opened. A device is a serial
// line of the platform, or (not on Windows) a port folder entry holding the URL of a port behind
// a serial server (port_map.h), opened as a network port.
std::unique_ptr<Port> OpenPort(const std::filesystem::path& device);

}  // namespace q8user::platform
