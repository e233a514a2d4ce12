// The devices' side of the wire: replies wait for their moment, and with pacing each byte leaves
// only when the previous one has had its wire time (10 bits a byte without parity, 11 with), one
// reply after the other. The wire never waits for the host: a reply whose settings the host does
// not use when it starts is lost, as on a real line.
#ifndef Q8SIM_TRANSMITTER_H
#define Q8SIM_TRANSMITTER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "sim/frame_splitter.h"
#include "sim/line_settings.h"

namespace q8sim {

class Transmitter {
  public:
    explicit Transmitter(bool pace) : pace_(pace) {}

    bool pacing() const { return pace_; }
    // Replies with the same due time leave in the order they were scheduled.
    void schedule(std::vector<uint8_t> bytes, const LineSettings& settings, Clock::time_point due);
    // The bytes to hand to the host now. `hostListens` is asked once per reply, as it starts.
    std::vector<uint8_t> take(Clock::time_point now,
                              const std::function<bool(const LineSettings&)>& hostListens);
    std::optional<Clock::time_point> nextWake() const;
    void clear();
    // The wire time of every reply handed to the host in whole so far, at its own settings.
    std::chrono::nanoseconds deliveredWireTime() const { return delivered_; }

  private:
    struct Pending {
        std::vector<uint8_t> bytes;
        LineSettings settings;
        Clock::time_point due;
        bool started = false;
        Clock::time_point start{};
        std::size_t sent = 0;
    };
    Clock::time_point startOf(const Pending& pending) const;

    bool pace_;
    std::deque<Pending> queue_;
    Clock::time_point wireFree_{};
    std::chrono::nanoseconds delivered_{0};
};

}  // namespace q8sim

#endif
