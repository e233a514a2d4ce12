// The connection under a network port: the stream, the device's data received and decoded but
// not read yet, and whether the connection still works. Once broken it stays broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/byte_stream.h"
#include "platform/net/line_protocol.h"

namespace q8user::platform::net {

class StreamLink {
  public:
    explicit StreamLink(std::unique_ptr<ByteStream> stream) : stream_(std::move(stream)) {}
    StreamLink(const StreamLink&) = delete;
    StreamLink& operator=(const StreamLink&) = delete;

    // Takes in what the server sends within timeoutMs (0: only what has arrived), decoded by
    // protocol. True when anything came.
    bool Pump(LineProtocol& protocol, int timeoutMs);
    // Sends wire bytes as they are; a failure breaks the link.
    StreamResult Send(const uint8_t* wire, size_t count, int timeoutMs);
    StreamResult Send(const std::vector<uint8_t>& wire, int timeoutMs) {
        return Send(wire.data(), wire.size(), timeoutMs);
    }

    bool Broken() const noexcept { return broken_; }
    // Why the link broke ("the server closed the connection").
    const std::string& Reason() const noexcept { return reason_; }
    void Break(std::string reason);

    // The device's data received and not read yet.
    size_t Queued() const noexcept { return inbox_.size() - head_; }
    // Moves up to count queued bytes to buffer; how many it moved.
    size_t Take(uint8_t* buffer, size_t count);
    void DropQueued() noexcept;

  private:
    std::unique_ptr<ByteStream> stream_;
    std::vector<uint8_t> inbox_;
    size_t head_ = 0;  // inbox_ before it has been read
    bool broken_ = false;
    std::string reason_;
};

}  // namespace q8user::platform::net
