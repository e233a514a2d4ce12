// Switches of a hostile line: a device that answers with garbage, cut and over-long frames,
// replies from the wrong address, floods, answers just before and just after the host's time-out,
// and a line that vanishes (the pty closed) and comes back.
#ifndef Q8SIM_HOSTILE_OPTIONS_H
#define Q8SIM_HOSTILE_OPTIONS_H

#include <chrono>
#include <cstdint>

namespace q8sim {

struct HostileOptions {
    uint32_t seed = 1;  // the same seed gives the same sequence of misdeeds
    int percent = 50;   // share of requests whose answer is tampered with (0..100)
    // The host's read time-out that "just under" and "just over" straddle.
    std::chrono::milliseconds timeout{150};
    // How long the line stays away when it vanishes.
    std::chrono::milliseconds absence{800};
};

}  // namespace q8sim

#endif
