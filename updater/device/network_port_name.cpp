/*
 * Finds the URL behind a COM number through the port map, and reduces a URL to one text by parsing
 * it and writing it out again. An empty string means there is no such name.
 */
#include "device/network_port_name.h"

#include <string>

#include "device/port_access.h"
#include "platform/net/network_address.h"
#include "port_map.h"

namespace q8 {

QString PortUrl(std::uint16_t port) {
    const auto entry = q8user::ResolvePortDevice(port);
    // A number without an entry and an entry without a URL both give an empty text.
    if (!entry) return {};
    const auto url = q8user::PortEntryUrl(*entry);
    return url ? QString::fromStdString(*url) : QString();
}

bool IsNetworkPortName(const QString& text) {
    return q8user::platform::net::IsNetworkName(text.toStdString());
}

QString NetworkPortIdentity(const QString& url, QString* error) {
    std::string problem;
    const auto address = q8user::platform::net::ParseNetworkAddress(url.toStdString(), &problem);
    if (!address) {
        if (error != nullptr) *error = QString::fromStdString(problem);
        return {};
    }
    return QString::fromStdString(q8user::platform::net::NetworkAddressText(*address));
}

QString PortDeviceOrUrl(std::uint16_t port) {
    const QString url = PortUrl(port);
    if (url.isEmpty()) return PortDevicePath(port);
    const QString identity = NetworkPortIdentity(url);
    // A URL that does not parse is returned as it stands, options included.
    return identity.isEmpty() ? url : identity;
}

}  // namespace q8
