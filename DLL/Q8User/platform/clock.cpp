/*
 * Takes both the fine counter and the millisecond tick from one monotonic clock, so setting the
 * system's date does not shift a measured transaction or a wait.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace q8user::platform {

namespace {
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

int64_t MonotonicNanoseconds() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}
}  // namespace

int64_t ReadCounter() noexcept {
    return MonotonicNanoseconds();
}

int64_t CounterFrequency() noexcept {
    return kNanosecondsPerSecond;
}

uint64_t TickCountMs() noexcept {
    return static_cast<uint64_t>(MonotonicNanoseconds() / 1'000'000);
}

void SleepMs(uint32_t milliseconds) noexcept {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1'000'000L};
    // An interrupted sleep writes the time left back into remaining, so the loop sleeps only the
    // rest instead of starting over.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace q8user::platform
