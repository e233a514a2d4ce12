/*
 * Collects bytes in one buffer and cuts frames off its front; feed() does the cutting, and
 * expire() hands out a leftover once the line has been idle.
 */
#include "sim/frame_splitter.h"

#include "sim/frames.h"

namespace q8sim {

LineFrame FrameSplitter::takeAll(bool complete) {
    LineFrame frame{std::move(buffer_), settings_, last_, complete};
    buffer_.clear();
    return frame;
}

std::vector<LineFrame> FrameSplitter::feed(std::span<const uint8_t> bytes,
                                           const LineSettings& settings, Clock::time_point now) {
    std::vector<LineFrame> frames;
    // This must come before settings_ and last_ are overwritten, since takeAll stamps the old
    // bytes with both.
    if (!buffer_.empty() && settings != settings_) frames.push_back(takeAll(false));
    settings_ = settings;
    last_ = now;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    while (!buffer_.empty()) {
        const std::optional<std::size_t> length = frameLengthAt(buffer_);
        if (!length) {
            // There is no search for a later frame start: the whole buffer goes out as one
            // incomplete frame.
            frames.push_back(takeAll(false));
            break;
        }
        // Either the length is still unknown or the tail is missing; the bytes wait for the next
        // feed().
        if (*length == 0 || buffer_.size() < *length) break;
        const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(*length);
        frames.push_back(LineFrame{{buffer_.begin(), end}, settings_, now, true});
        buffer_.erase(buffer_.begin(), end);
    }
    return frames;
}

std::optional<LineFrame> FrameSplitter::expire(Clock::time_point now) {
    if (buffer_.empty() || now < last_ + idleGap_) return std::nullopt;
    return takeAll(false);
}

std::optional<Clock::time_point> FrameSplitter::deadline() const {
    if (buffer_.empty()) return std::nullopt;
    return last_ + idleGap_;
}

}  // namespace q8sim
