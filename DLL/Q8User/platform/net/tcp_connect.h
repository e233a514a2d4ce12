// Connecting to a serial server: the host name resolved with a time-out, every address it
// resolves to tried in turn (IPv6 and IPv4, in the resolver's order), the first that accepts
// kept, with Nagle turned off (TCP_NODELAY) and keep-alive on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/byte_stream.h"
#include "platform/net/network_address.h"
#include "platform/unique_fd.h"

namespace q8user::platform::net {

// Why a connection could not be made, for the callers that explain it.
enum class ConnectError {
    None,
    BadAddress,      // the host does not resolve (no such name)
    ResolveTimeout,  // the resolver did not answer in time
    Refused,         // every address refused (nothing listens on the port)
    Unreachable,     // no route, or the connect timed out on every address
    TlsFailed,       // TLS handshake failed (see TlsError)
    TlsUnverified,   // the server's certificate did not verify (see TlsError)
    Other
};

struct TcpConnection {
    UniqueFd socket;  // open when error is None
    ConnectError error = ConnectError::None;
    std::string detail;  // the system's words for the last failure ("Connection refused")
};

// Connects within timeoutMs in all (resolving included).
TcpConnection ConnectTcp(const std::string& host, uint16_t port, int timeoutMs);

// The plain socket as a stream.
std::unique_ptr<ByteStream> MakeTcpStream(UniqueFd socket);

}  // namespace q8user::platform::net
