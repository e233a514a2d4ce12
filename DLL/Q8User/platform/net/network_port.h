// A port behind a serial server: the device's bytes over a connection (ByteStream), with the
// read, write and time-out behaviour of a serial port. What the kind of server puts on the wire
// is its LineProtocol's (raw bytes, telnet with the COM port option).
//
// - Time-outs are the host's own (setting them sends nothing); the address's latency allowance
//   is added to every one (the read interval and the total constants, and a wait for queued
//   bytes).
// - A write returns once no more than the output queue size of line time is still ahead of
//   the server's line, as a serial driver with a small transmit queue does. Bytes read after a
//   write are the device's answer to it: the device has heard the whole write by then, so the
//   line has caught up with the host (the input is discarded before every request, so what
//   comes after it is no older answer).
// - The line is sent to the server only when its rate, data size, parity or stop bits change.
// - A discard of the input goes to the server too (LineProtocol::DiscardCommand, in front of the
//   next write), unless the device has answered the last write in full and nothing more has
//   come: then the server holds nothing of the device's to purge, and its acknowledgment would
//   cost the next answer a wake-up of its own. (Bytes a device sends after its whole answer and
//   that have not reached the host by the discard are not purged then; the engine's answer
//   checks and its purge after a failed attempt deal with those.)
// - A closed or broken connection makes every later call fail, as an unplugged device does; so
//   does a write that the server does not take within the write time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/line_pacer.h"
#include "platform/net/line_protocol.h"
#include "platform/net/stream_link.h"
#include "platform/port.h"

namespace q8user::platform::net {

// How long a server has to confirm a change of its line, beyond the latency allowance.
inline constexpr int kLineChangeTimeoutMs = 1000;

class NetworkPort final : public Port {
  public:
    NetworkPort(std::unique_ptr<StreamLink> link, std::unique_ptr<LineProtocol> protocol,
                uint32_t latencyMs);

    bool ReadCommState(CommState& state) const override;
    bool WriteCommState(const CommState& state) override;
    bool SetQueueSizes(uint32_t input, uint32_t output) override;
    bool SetTimeouts(const CommTimeouts& timeouts) override;
    const CommTimeouts& Timeouts() const noexcept override { return timeouts_; }

    IoResult Read(uint8_t* buffer, uint32_t count) override;
    IoResult Write(const uint8_t* buffer, uint32_t count) override;
    bool DiscardInput() override;
    std::optional<uint32_t> QueuedBytes() const override;
    std::optional<uint32_t> WaitForQueued(uint32_t count, uint32_t timeoutMs) const override;
    bool LineIsFixed() const noexcept override { return !protocol_->SetsRemoteLine(); }

    // Why the last call failed: the connection's end, or a line the server would not take
    // ("a raw TCP port cannot change the line; set the server's line on the server"). Empty
    // when nothing has failed.
    std::string LastError() const;

  private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point DeadlineAfter(uint64_t milliseconds) const;
    void WaitForLine(Clock::time_point deadline) const;

    std::unique_ptr<StreamLink> link_;
    std::unique_ptr<LineProtocol> protocol_;
    uint32_t latencyMs_;
    CommTimeouts timeouts_{};
    std::optional<CommState> line_;  // what the server's line was last set to
    uint32_t outputQueueLimit_ = 0;  // 0: writes do not wait for the line
    LinePacer pacer_;
    bool answerAwaited_ = false;       // written since the device last answered
    std::vector<uint8_t> unsentTail_;  // the rest of a byte a write cut in two
    bool discarded_ = false;           // the host has discarded its input since the last write
    // The device's answer to the last write has been read in full and nothing more has come: the
    // server holds nothing of the device's, and a discard needs no purge there.
    bool answeredInFull_ = false;
    std::vector<uint8_t> wire_;  // the next write as it goes to the server
    std::string lineError_;
};

}  // namespace q8user::platform::net
