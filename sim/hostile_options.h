// Switches of a hostile line: a device that answers with garbage, cut and over-long frames,
// replies from the wrong address, floods, answers just before and just after the host's time-out,
// and a line that vanishes (the pty closed) and comes back.
#ifndef Q8SIM_HOSTILE_OPTIONS_H
#define Q8SIM_HOSTILE_OPTIONS_H

#include <chrono>
#include <cstdint>
#include <optional>

namespace q8sim {

enum class HostileAct {
    Pass,          // the reply as the device made it
    Garbage,       // random bytes in place of the reply
    Truncated,     // the reply cut short
    OverLong,      // the reply with bytes after it
    WrongAddress,  // a valid frame from another device's address
    Burst,         // kilobytes of noise after the reply
    DelayUnder,    // the reply just before the host's time-out
    DelayOver,     // the reply just after it
    Silence,       // no reply at all
    Vanish,        // the line goes away (pty closed) and comes back
    Count
};

struct HostileOptions {
    uint32_t seed = 1;  // the same seed gives the same sequence of misdeeds
    int percent = 50;   // share of requests whose answer is tampered with (0..100)
    // The host's read time-out that "just under" and "just over" straddle.
    std::chrono::milliseconds timeout{150};
    // How long the line stays away when it vanishes.
    std::chrono::milliseconds absence{800};
    // Only this misdeed, every time one is due (a test that needs one kind).
    std::optional<HostileAct> only;
};

}  // namespace q8sim

#endif
