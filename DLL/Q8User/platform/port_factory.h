// Which kind of port reaches a device, and opening it.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/port.h"

namespace q8user::platform {

// Opens the port for device, exclusively; nothing when it cannot be opened. Today every device
// is a serial line of the platform.
std::unique_ptr<Port> OpenPort(const std::filesystem::path& device);

}  // namespace q8user::platform
