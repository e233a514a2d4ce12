/*
 * Queues replies by due time and releases their bytes as the caller's clock reaches them. schedule
 * inserts, take drains from the front, and nextWake says when to call take again. With pacing,
 * wireFree_ carries the end of one reply over to the next, so two replies do not overlap on the
 * wire.
 */
#include "sim/transmitter.h"

#include <algorithm>

namespace q8sim {

void Transmitter::schedule(std::vector<uint8_t> bytes, const LineSettings& settings,
                           Clock::time_point due) {
    if (bytes.empty()) return;
    // A started reply does not count as later, so a new one with an earlier due time cannot cut in
    // before its remaining bytes.
    const auto later = std::upper_bound(
        queue_.begin(), queue_.end(), due,
        [](Clock::time_point t, const Pending& p) { return t < p.due && !p.started; });
    queue_.insert(later, Pending{std::move(bytes), settings, due});
}

Clock::time_point Transmitter::startOf(const Pending& pending) const {
    if (pending.started) return pending.start;
    return pace_ ? std::max(pending.due, wireFree_) : pending.due;
}

std::vector<uint8_t> Transmitter::take(
    Clock::time_point now, const std::function<bool(const LineSettings&)>& hostListens) {
    std::vector<uint8_t> out;
    while (!queue_.empty()) {
        Pending& p = queue_.front();
        const Clock::time_point start = startOf(p);
        if (start > now) break;
        const auto perByte = byteTime(p.settings);
        const auto wireTime = perByte * static_cast<long long>(p.bytes.size());
        if (!p.started) {
            p.started = true;
            p.start = start;
            if (!hostListens(p.settings)) {
                // Sent into a line the host is not listening on at these settings: lost.
                if (pace_) wireFree_ = start + wireTime;
                queue_.pop_front();
                continue;
            }
        }
        std::size_t ready = p.bytes.size();
        if (pace_) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::nanoseconds>(now - p.start);
            // Whole bytes only: at 1 ms a byte, 3.7 ms after the start gives 3.
            ready = std::min(ready, static_cast<std::size_t>(elapsed / perByte));
        }
        out.insert(out.end(), p.bytes.begin() + static_cast<std::ptrdiff_t>(p.sent),
                   p.bytes.begin() + static_cast<std::ptrdiff_t>(ready));
        p.sent = ready;
        if (p.sent < p.bytes.size()) break;
        delivered_ += wireTime;
        // Uses the computed end, not now, so a late call adds no gap.
        if (pace_) wireFree_ = p.start + wireTime;
        queue_.pop_front();
    }
    return out;
}

std::optional<Clock::time_point> Transmitter::nextWake() const {
    if (queue_.empty()) return std::nullopt;
    const Pending& p = queue_.front();
    if (!p.started || !pace_) return startOf(p);
    // With 3 bytes sent, the fourth is complete 4 byte times after the start.
    return p.start + byteTime(p.settings) * static_cast<long long>(p.sent + 1);
}

void Transmitter::clear() {
    queue_.clear();
    wireFree_ = {};
}

}  // namespace q8sim
