// Where the server's line is in sending what the host wrote: TCP and the server take bytes far
// faster than the line sends them, so the host keeps its own estimate of the moment the line
// has sent the last byte written, at the line's rate and bits per byte.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace q8user::platform::net {

class LinePacer {
  public:
    using Clock = std::chrono::steady_clock;

    // The line's rate (0: not known, nothing is paced) and the bits a byte takes on it.
    void SetLine(uint32_t bitsPerSecond, uint32_t bitsPerByte) noexcept;
    // count bytes went to the server at now; the line sends them after what it still had.
    void Written(size_t count, Clock::time_point now) noexcept;
    // The device has answered at now: it answers a request only once it has heard all of it, so
    // the line has sent everything written before by then, whatever the estimate said.
    void Answered(Clock::time_point now) noexcept;
    // The moment when no more than bytes of line time are still ahead of the line; the past
    // (Clock::time_point{}) when the rate is not known.
    Clock::time_point TimeWhenAhead(size_t bytes) const noexcept;

  private:
    Clock::duration ByteTime(size_t count) const noexcept;

    uint32_t bitsPerSecond_ = 0;
    uint32_t bitsPerByte_ = 10;
    Clock::time_point lineFree_{};  // when the line has sent everything written
};

}  // namespace q8user::platform::net
