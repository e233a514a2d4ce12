/*
 * Default wait for received bytes: it polls QueuedBytes until enough are queued or the deadline
 * passes.
 */
#include "platform/port.h"

#include "platform/clock.h"

namespace q8user::platform {

std::optional<uint32_t> Port::WaitForQueued(uint32_t count, uint32_t timeoutMs) const {
    const uint64_t deadline = TickCountMs() + timeoutMs;
    std::optional<uint32_t> queued;
    uint64_t tick = 0;
    do {
        queued = QueuedBytes();
        if (!queued) return std::nullopt;
        // Read after the query, so a timeoutMs of 0 still asks once.
        tick = TickCountMs();
        SleepMs(1);
    } while (*queued < count && tick < deadline);
    return queued;
}

}  // namespace q8user::platform
