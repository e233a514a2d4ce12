#include "platform/net/stream_link.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace q8user::platform::net {

namespace {

constexpr size_t kReceiveChunk = 4096;

}  // namespace

bool StreamLink::Pump(LineProtocol& protocol, int timeoutMs) {
    if (broken_) return false;
    std::array<uint8_t, kReceiveChunk> chunk{};
    const StreamResult got = stream_->Receive(chunk.data(), chunk.size(), timeoutMs);
    switch (got.status) {
        case StreamResult::Status::Ok:
            protocol.Decode(chunk.data(), got.count, inbox_, *this);
            return true;
        case StreamResult::Status::TimedOut:
            return false;
        case StreamResult::Status::Closed:
            Break("the server closed the connection");
            return false;
        case StreamResult::Status::Failed:
            Break("the connection to the server broke");
            return false;
    }
    return false;
}

StreamResult StreamLink::Send(const uint8_t* wire, size_t count, int timeoutMs) {
    if (broken_) return {StreamResult::Status::Failed, 0};
    const StreamResult sent = stream_->Send(wire, count, timeoutMs);
    if (sent.status == StreamResult::Status::Closed) Break("the server closed the connection");
    if (sent.status == StreamResult::Status::Failed) Break("the connection to the server broke");
    return sent;
}

void StreamLink::Break(std::string reason) {
    if (broken_) return;
    broken_ = true;
    reason_ = std::move(reason);
    DropQueued();
    stream_.reset();  // closes the connection
}

size_t StreamLink::Take(uint8_t* buffer, size_t count) {
    const size_t moved = std::min(count, Queued());
    if (moved == 0) return 0;
    std::memcpy(buffer, inbox_.data() + head_, moved);
    head_ += moved;
    if (head_ == inbox_.size()) {
        DropQueued();
    } else if (head_ >= kReceiveChunk) {
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    return moved;
}

void StreamLink::DropQueued() noexcept {
    inbox_.clear();
    head_ = 0;
}

}  // namespace q8user::platform::net
