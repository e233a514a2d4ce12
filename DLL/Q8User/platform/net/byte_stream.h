// A connected byte stream to a serial server: a TCP socket, or TLS over one. Closing is
// destroying it. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q8user::platform::net {

struct StreamResult {
    enum class Status {
        Ok,        // count bytes moved
        TimedOut,  // nothing (more) could move in the time given; count says what did
        Closed,    // the server closed the connection; count says what moved before
        Failed     // the connection broke (reset, TLS error)
    };
    Status status = Status::Ok;
    size_t count = 0;
};

class ByteStream {
  public:
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    virtual ~ByteStream() = default;

    // Sends all count bytes, waiting up to timeoutMs for room; Ok only when all went.
    virtual StreamResult Send(const uint8_t* bytes, size_t count, int timeoutMs) = 0;
    // Receives what has arrived, up to capacity, waiting up to timeoutMs (0: do not wait) for
    // the first byte. Ok with count >= 1, or TimedOut with count 0.
    virtual StreamResult Receive(uint8_t* buffer, size_t capacity, int timeoutMs) = 0;
    // The socket, for a caller that waits on several things; -1 when closed.
    virtual int NativeHandle() const noexcept = 0;
    // Bytes already received and decrypted that Receive gives without touching the socket
    // (TLS buffers whole records); 0 for a plain socket.
    virtual size_t Buffered() const noexcept = 0;
};

}  // namespace q8user::platform::net
