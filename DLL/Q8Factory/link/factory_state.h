// Everything this library keeps process-wide: the functions bound from Q8User at load and the
// request and reply buffers every command builds and receives its frames in. One call at a
// time, as with Q8User.
#pragma once

#include <array>
#include <cstdint>

#include "link/user_imports.h"

namespace q8factory {

// The longest frame is the table write (80 bytes); the table read reply is 78.
inline constexpr std::size_t kFrameBufferSize = 128;

struct FactoryState {
    UserImports user;
    std::array<uint8_t, kFrameBufferSize> request{};
    std::array<uint8_t, kFrameBufferSize> reply{};
};

FactoryState& factoryState() noexcept;

}  // namespace q8factory
