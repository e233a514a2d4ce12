// The C boundary of every export: arguments checked first, nothing thrown out, a status back.
#pragma once

#include "Q8User.h"

namespace q8factory {

// What an export reports when its body fails in a way it has no code for.
inline constexpr Q8StatusCode kFaultStatus = Q8_STATUS_NO_DATA;

template <typename Body>
Q8StatusCode guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return kFaultStatus;
    }
}

template <typename... Pointers>
bool allPresent(const Pointers*... pointers) noexcept {
    return ((pointers != nullptr) && ...);
}

}  // namespace q8factory
