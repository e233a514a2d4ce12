#include "platform/port_factory.h"

#ifdef _WIN32
#include "platform/serial_port_win32.h"
#else
#include "platform/serial_port_posix.h"
#endif

namespace q8user::platform {

std::unique_ptr<Port> OpenPort(const std::filesystem::path& device) {
    return OpenSerialPort(device);
}

}  // namespace q8user::platform
