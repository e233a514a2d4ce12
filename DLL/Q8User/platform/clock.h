// Monotonic time sources: a high-resolution counter for transaction timing and a millisecond
// tick count for waits.
#pragma once

#include <cstdint>

namespace q8user::platform {

// Counter ticks since an arbitrary start; never goes backwards.
int64_t ReadCounter() noexcept;
// Counter ticks per second.
int64_t CounterFrequency() noexcept;
// Milliseconds since an arbitrary start; never goes backwards.
uint64_t TickCountMs() noexcept;
void SleepMs(uint32_t milliseconds) noexcept;

}  // namespace q8user::platform
