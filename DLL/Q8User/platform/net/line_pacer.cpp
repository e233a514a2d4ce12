/*
 * Keeps one estimate, the moment the line falls idle: writes push it later, an answer can only
 * pull it earlier, and TimeWhenAhead counts back from it.
 */
#include "platform/net/line_pacer.h"

#include <algorithm>

namespace q8user::platform::net {

void LinePacer::SetLine(uint32_t bitsPerSecond, uint32_t bitsPerByte) noexcept {
    bitsPerSecond_ = bitsPerSecond;
    bitsPerByte_ = bitsPerByte;
}

void LinePacer::Written(size_t count, Clock::time_point now) noexcept {
    if (bitsPerSecond_ == 0) return;
    // A busy line queues behind its backlog, an idle one starts now: 96 bytes at 9600 baud and 10
    // bits add 100 ms.
    lineFree_ = std::max(lineFree_, now) + ByteTime(count);
}

void LinePacer::Answered(Clock::time_point now) noexcept {
    lineFree_ = std::min(lineFree_, now);
}

LinePacer::Clock::time_point LinePacer::TimeWhenAhead(size_t bytes) const noexcept {
    if (bitsPerSecond_ == 0) return {};
    return lineFree_ - ByteTime(bytes);
}

LinePacer::Clock::duration LinePacer::ByteTime(size_t count) const noexcept {
    const auto nanoseconds = uint64_t{count} * bitsPerByte_ * 1'000'000'000ULL / bitsPerSecond_;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<int64_t>(nanoseconds)));
}

}  // namespace q8user::platform::net
