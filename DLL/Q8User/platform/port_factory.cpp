#include "platform/port_factory.h"

#ifdef _WIN32
#include "platform/serial_port_win32.h"
#else
#include "platform/net/network_port_factory.h"
#include "platform/serial_port_posix.h"
#include "port_map.h"
#endif

namespace q8user::platform {

std::unique_ptr<Port> OpenPort(const std::filesystem::path& device) {
#ifndef _WIN32
    // A port folder entry holding a URL names a port behind a serial server.
    if (const auto url = PortEntryUrl(device)) {
        const auto address = net::ParseNetworkAddress(*url);
        if (!address) return nullptr;
        return net::OpenNetworkPort(*address);
    }
#endif
    return OpenSerialPort(device);
}

}  // namespace q8user::platform
