// Ports behind a serial server as the updater names them: the URL a COM number's entry holds
// (the port map's rule) and one text for the port a URL names, however it is written.
#pragma once

#include <QString>
#include <cstdint>

namespace q8 {

// The URL the entry of COM<port> holds when it names a network port; empty otherwise.
QString PortUrl(std::uint16_t port);

// True when text begins with a network port's scheme (rfc2217://, tcp://, rfc2217+tls://,
// tcp+tls://), well formed or not.
bool IsNetworkPortName(const QString& text);

// The port a URL names, without its options: "rfc2217://[::1]:2217" for
// "rfc2217://[::1]:2217/?latency=20". Empty, with the reason in error, for a URL that is not
// well formed.
QString NetworkPortIdentity(const QString& url, QString* error = nullptr);

// What COM<port> leads to in a line or a JSON member: the URL of a network port without its
// options (a CA file q8ctl added is no part of the port's name), else its device path (empty
// when the number names nothing).
QString PortDeviceOrUrl(std::uint16_t port);

}  // namespace q8
