// TLS over a connected socket, with OpenSSL: the server's certificate is checked against the
// system's store or the CA file given, and its name against the host (DNS name or IP address).
// There is no fallback to plain text: a certificate that does not verify fails the connection.
#pragma once

#include <memory>
#include <string>

#include "platform/net/byte_stream.h"
#include "platform/net/network_address.h"
#include "platform/net/tcp_connect.h"
#include "platform/unique_fd.h"

namespace q8user::platform::net {

// What about the server's certificate failed, for the callers that explain it.
enum class TlsError {
    None,
    Expired,       // the certificate has expired (or is not valid yet)
    WrongHost,     // the certificate names another host
    UnknownCa,     // no trusted CA signed it (self-signed, or another CA)
    BadClientKey,  // the client certificate or key could not be read or do not match
    BadCaFile,     // the CA file could not be read
    Handshake      // anything else in the handshake
};

struct TlsConnection {
    std::unique_ptr<ByteStream> stream;  // set when error is None
    TlsError error = TlsError::None;
    std::string detail;  // OpenSSL's words
};

// Runs the handshake over socket within timeoutMs, with address's host, CA file and client
// certificate: TLS 1.2 or later, the host name sent for servers with several certificates.
// The socket is left non-blocking (the stream waits with poll). A handshake that does not end
// in time fails as Handshake ("no TLS handshake within 3000 ms"). Writes to a server that has
// gone fail (EPIPE) without SIGPIPE reaching the process. After a Send that timed out, the next
// Send must start with the bytes that did not go (TLS may hold part of them in a record).
TlsConnection StartTls(UniqueFd socket, const NetworkAddress& address, int timeoutMs);

}  // namespace q8user::platform::net
