// Status codes as the core uses them (the values of the public Q8_STATUS_* constants).
#pragma once

#include <cstdint>

namespace q8user {

using StatusCode = int32_t;

namespace status {
inline constexpr StatusCode kOk = 0;
inline constexpr StatusCode kBadParameter = 3;
inline constexpr StatusCode kInvalidPort = 128;
inline constexpr StatusCode kOpenFailed = 129;
inline constexpr StatusCode kCommStateFailed = 130;
inline constexpr StatusCode kPortNotOpen = 131;
inline constexpr StatusCode kTimeoutsFailed = 132;
inline constexpr StatusCode kPurgeFailed = 133;
inline constexpr StatusCode kClearErrorFailed = 134;
inline constexpr StatusCode kInvalidAxis = 135;
inline constexpr StatusCode kNoData = 136;
inline constexpr StatusCode kBadCheck = 137;
}  // namespace status

}  // namespace q8user
