// The address of a port behind a serial server, as a URL:
//
//     rfc2217://host:port        telnet with the COM port option: the host sets the remote line
//     tcp://host:port            raw bytes, for a server whose line is set on the server
//     rfc2217+tls://host:port    either one inside TLS
//     tcp+tls://host:port
//
// A host may be a name, an IPv4 address or an IPv6 address in brackets ([::1]:2217). A query
// adds options, separated by '&':
//     latency=MS   added to every time-out (plant and VPN links), 0 to 60000
//     ca=FILE      the CA certificates a TLS server's certificate is checked against, instead
//                  of the system's store
//     cert=FILE    a client certificate (PEM) for a TLS server that asks for one
//     key=FILE     its private key (PEM); the certificate file when not given
//     line=SETTING the line a raw server is set to, as ser2net writes it (115200n81: rate,
//                  parity n/o/e/m/s, data bits, stop bits); tcp:// only. The port then refuses
//                  to open at any other line instead of taking the first as the server's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/comm_state.h"

namespace q8user::platform::net {

enum class Transport { Rfc2217, RawTcp };

struct NetworkAddress {
    Transport transport = Transport::Rfc2217;
    bool tls = false;
    std::string host;  // without brackets
    uint16_t port = 0;
    uint32_t latencyMs = 0;
    std::string caFile;                   // empty: the system's store
    std::string certFile;                 // empty: no client certificate
    std::string keyFile;                  // empty: the key is in certFile
    std::optional<CommState> serverLine;  // raw servers: the line given with line=
};

inline constexpr uint32_t kMostLatencyMs = 60000;

// True when text starts with one of the schemes above: it names a network port, well formed
// or not.
bool IsNetworkName(std::string_view text) noexcept;

// The address text names; nothing, with the reason in error ("no port in 'tcp://host'"), when
// it is not a well-formed network port name.
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text,
                                                  std::string* error = nullptr);

// The URL of an address, without its query ("rfc2217://[::1]:2217").
std::string NetworkAddressText(const NetworkAddress& address);

}  // namespace q8user::platform::net
