// Opening a port behind a serial server by its URL (network_address.h).
#pragma once

#include <memory>
#include <string>

#include "platform/net/network_address.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/tls_stream.h"
#include "platform/port.h"

namespace q8user::platform::net {

// Why opening failed, for callers that explain it (the C interface only says "open failed").
struct NetworkOpenFailure {
    enum class Stage { Address, Connect, Tls, Negotiation } stage = Stage::Address;
    ConnectError connect = ConnectError::None;
    TlsError tls = TlsError::None;
    std::string detail;  // "the server refused the COM port option", the system's words, ...
};

// A connect, TLS handshake and COM port negotiation take at most this long together, plus
// the address's latency allowance.
inline constexpr int kOpenTimeoutMs = 3000;

// Connects to the address, starts TLS when it says so, and for RFC 2217 negotiates the COM
// port option. Nothing, with why in failure when given, when any step fails.
std::unique_ptr<Port> OpenNetworkPort(const NetworkAddress& address,
                                      NetworkOpenFailure* failure = nullptr);

}  // namespace q8user::platform::net
