// Cuts the byte stream from the host into request frames by their length bytes (a host may write
// several frames back to back, firmware packets do). Bytes that cannot start a frame, a partial
// frame the host stops sending, and a partial frame cut by a change of line settings come out as
// incomplete frames, so that the line can log everything it saw.
#ifndef Q8SIM_FRAME_SPLITTER_H
#define Q8SIM_FRAME_SPLITTER_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/line_settings.h"

namespace q8sim {

using Clock = std::chrono::steady_clock;

struct LineFrame {
    std::vector<uint8_t> bytes;
    LineSettings settings;
    Clock::time_point at;  // when its last byte arrived
    bool complete = true;
};

class FrameSplitter {
  public:
    // A partial frame is given up when the line has been quiet this long.
    explicit FrameSplitter(std::chrono::milliseconds idleGap = std::chrono::milliseconds(50))
        : idleGap_(idleGap) {}

    std::vector<LineFrame> feed(std::span<const uint8_t> bytes, const LineSettings& settings,
                                Clock::time_point now);
    std::optional<LineFrame> expire(Clock::time_point now);  // after the idle gap
    std::optional<Clock::time_point> deadline() const;       // when expire() will give up
    void clear() { buffer_.clear(); }

  private:
    LineFrame takeAll(bool complete);

    std::chrono::milliseconds idleGap_;
    std::vector<uint8_t> buffer_;
    LineSettings settings_;
    Clock::time_point last_{};
};

}  // namespace q8sim

#endif
