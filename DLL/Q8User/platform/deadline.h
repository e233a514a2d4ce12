// The time left until a deadline, in the whole milliseconds poll(2) and friends take.
#pragma once

#include <algorithm>
#include <chrono>

namespace q8user::platform {

// Rounded up, so that a wait never ends before the deadline; 0 once it has passed.
inline int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

}  // namespace q8user::platform
