#include "platform/net/network_port.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/deadline.h"

namespace q8user::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// A server that never stops sending cannot hold a discard or a query for long.
constexpr int kMostChunksTakenAtOnce = 64;

// Takes in everything that has arrived, without waiting. This also notices a server that has
// closed the connection behind its last bytes.
void TakeInArrived(StreamLink& link, LineProtocol& protocol) {
    for (int chunk = 0; chunk < kMostChunksTakenAtOnce && link.Pump(protocol, 0); ++chunk) {
    }
}

bool IsLineWritable(const CommState& state) {
    return state.baudRate != 0 && state.byteSize >= 5 && state.byteSize <= 8 &&
           state.parity <= kParitySpace && state.stopBits <= kTwoStopBits;
}

bool SameLine(const CommState& a, const CommState& b) {
    return a.baudRate == b.baudRate && a.byteSize == b.byteSize && a.parity == b.parity &&
           a.stopBits == b.stopBits;
}

// start bit, data bits, parity bit, stop bits (one and a half count as two)
uint32_t BitsPerByte(const CommState& state) {
    return 1u + state.byteSize + (state.parity != kParityNone ? 1u : 0u) +
           (state.stopBits == kOneStopBit ? 1u : 2u);
}

}  // namespace

NetworkPort::NetworkPort(std::unique_ptr<StreamLink> link, std::unique_ptr<LineProtocol> protocol,
                         uint32_t latencyMs)
    : link_(std::move(link)), protocol_(std::move(protocol)), latencyMs_(latencyMs) {}

Clock::time_point NetworkPort::DeadlineAfter(uint64_t milliseconds) const {
    return Clock::now() + std::chrono::milliseconds(milliseconds + latencyMs_);
}

bool NetworkPort::ReadCommState(CommState& state) const {
    if (link_->Broken()) return false;
    if (line_) {
        state = *line_;
    } else {
        // Not set yet: the rate is not known.
        state = CommState{0, 8, kParityNone, kOneStopBit, false};
    }
    return true;
}

bool NetworkPort::WriteCommState(const CommState& state) {
    if (link_->Broken() || !IsLineWritable(state)) return false;
    if (line_ && SameLine(*line_, state)) {
        line_->abortOnError = state.abortOnError;
        return true;
    }
    std::string error;
    const int timeoutMs = kLineChangeTimeoutMs + static_cast<int>(latencyMs_);
    if (!protocol_->ChangeLine(line_, state, *link_, timeoutMs, error)) {
        lineError_ = std::move(error);
        return false;
    }
    lineError_.clear();
    line_ = state;
    answeredInFull_ = false;  // what the device sent at the old line is not known
    pacer_.SetLine(state.baudRate, BitsPerByte(state));
    return true;
}

bool NetworkPort::SetQueueSizes(uint32_t /*input*/, uint32_t output) {
    outputQueueLimit_ = output;
    return !link_->Broken();
}

bool NetworkPort::SetTimeouts(const CommTimeouts& timeouts) {
    TakeInArrived(*link_, *protocol_);
    if (link_->Broken()) return false;
    timeouts_ = timeouts;
    return true;
}

IoResult NetworkPort::Read(uint8_t* buffer, uint32_t count) {
    IoResult result;
    if (link_->Broken()) return {0, true};
    if (count == 0) return result;
    const bool answering = answerAwaited_;
    const auto totalDeadline = DeadlineAfter(uint64_t{timeouts_.readTotalMultiplier} * count +
                                             timeouts_.readTotalConstant);
    const auto interval = std::chrono::milliseconds(uint64_t{timeouts_.readInterval} + latencyMs_);
    Clock::time_point lastByte{};
    // The gap between bytes counts from the first byte on; an interval of 0 is not used.
    const auto deadline = [&] {
        if (result.count > 0 && timeouts_.readInterval != 0)
            return std::min(totalDeadline, lastByte + interval);
        return totalDeadline;
    };

    while (result.count < count) {
        // Past the deadline already (this process was not running): one more look, since the
        // bytes that arrived in time are in the socket, as a serial driver returns them.
        const bool last = Clock::now() >= deadline();
        if (link_->Queued() == 0) link_->Pump(*protocol_, last ? 0 : MillisecondsUntil(deadline()));
        const size_t took = link_->Take(buffer + result.count, count - result.count);
        if (took > 0) {
            result.count += static_cast<uint32_t>(took);
            lastByte = Clock::now();
            continue;
        }
        if (link_->Broken()) {
            result.failed = true;  // what arrived before stays in the count
            break;
        }
        if (last) break;
    }
    if (result.count > 0 && answerAwaited_) {
        pacer_.Answered(lastByte);
        answerAwaited_ = false;
    }
    if (result.count < count) {
        answeredInFull_ = false;  // the rest may still come
    } else if (answering) {
        answeredInFull_ = true;
    }
    return result;
}

IoResult NetworkPort::Write(const uint8_t* buffer, uint32_t count) {
    if (link_->Broken()) return {0, true};
    const auto deadline = DeadlineAfter(uint64_t{timeouts_.writeTotalMultiplier} * count +
                                        timeouts_.writeTotalConstant);
    wire_.clear();
    if (discarded_ && !answeredInFull_) wire_ = protocol_->DiscardCommand();
    discarded_ = false;
    answeredInFull_ = false;
    protocol_->Encode(buffer, count, wire_);
    const StreamResult sent = link_->Send(wire_, MillisecondsUntil(deadline));
    if (sent.status == StreamResult::Status::TimedOut) {
        // The server has taken nothing for the whole write time-out although the host never
        // runs ahead of its line: it is stuck. What went of the bytes (a telnet escape cut in
        // two, part of a TLS record) cannot be told apart from what did not, so the link ends.
        link_->Break("the server took no data within the write time-out");
    }
    if (link_->Broken()) return {0, true};
    pacer_.Written(count, Clock::now());
    answerAwaited_ = true;
    WaitForLine(deadline);
    return {count, false};
}

void NetworkPort::WaitForLine(Clock::time_point deadline) const {
    if (outputQueueLimit_ == 0) return;
    const auto wakeUp = std::min(deadline, pacer_.TimeWhenAhead(outputQueueLimit_));
    if (wakeUp > Clock::now()) std::this_thread::sleep_until(wakeUp);
}

bool NetworkPort::DiscardInput() {
    TakeInArrived(*link_, *protocol_);
    if (link_->Queued() > 0) answeredInFull_ = false;  // the device said more than was read
    link_->DropQueued();
    if (link_->Broken()) return false;
    discarded_ = true;
    return true;
}

std::optional<uint32_t> NetworkPort::QueuedBytes() const {
    TakeInArrived(*link_, *protocol_);
    if (link_->Broken()) return std::nullopt;
    return static_cast<uint32_t>(link_->Queued());
}

std::optional<uint32_t> NetworkPort::WaitForQueued(uint32_t count, uint32_t timeoutMs) const {
    const auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        TakeInArrived(*link_, *protocol_);
        if (link_->Broken()) return std::nullopt;
        const auto queued = static_cast<uint32_t>(link_->Queued());
        const int wait = MillisecondsUntil(deadline);
        if (queued >= count || wait <= 0) return queued;
        link_->Pump(*protocol_, wait);
    }
}

std::string NetworkPort::LastError() const {
    return link_->Broken() ? link_->Reason() : lineError_;
}

}  // namespace q8user::platform::net
