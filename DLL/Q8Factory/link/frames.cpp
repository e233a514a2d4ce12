#include "link/frames.h"

#include <algorithm>

#include "link/factory_state.h"

namespace q8factory {

namespace {

// The size is not checked: a write may carry at most 124 parameter bytes, since three header bytes
// and the checksum share the 128-byte buffer.
uint32_t buildFrame(uint8_t address, uint8_t lengthByte, uint8_t code,
                    std::span<const uint8_t> parameters) noexcept {
    auto& request = factoryState().request;
    request[0] = address;
    request[1] = lengthByte;
    request[2] = code;
    std::copy(parameters.begin(), parameters.end(), request.begin() + 3);
    return static_cast<uint32_t>(3 + parameters.size());
}

}  // namespace

uint32_t buildReadRequest(uint8_t address, uint8_t code,
                          std::span<const uint8_t> parameters) noexcept {
    return buildFrame(address, static_cast<uint8_t>(1 + parameters.size()), code, parameters);
}

uint32_t buildWriteRequest(uint8_t address, uint8_t code,
                           std::span<const uint8_t> parameters) noexcept {
    // The length byte counts code, parameters and checksum: one parameter gives 3, with the
    // checksum at index 4 and 5 bytes to send.
    const uint32_t length =
        buildFrame(address, static_cast<uint8_t>(parameters.size() + 2), code, parameters);
    UpdateCheckSum(factoryState().request.data(), length);
    return length + 1;
}

void setTimeoutQuietly(uint8_t port, uint32_t milliseconds) noexcept {
    static_cast<void>(factoryState().user.setTimeout(port, milliseconds));
}

void discardWaitingInput(uint8_t port) noexcept {
    setTimeoutQuietly(port, 0);  // so that the purge drains without waiting
    static_cast<void>(factoryState().user.purge(port));
    setTimeoutQuietly(port, kRestingTimeoutMs);
}

Q8StatusCode readTransaction(uint8_t port, uint32_t requestLength, uint32_t replyLength,
                             std::optional<TimeoutWindow> window) noexcept {
    auto& state = factoryState();
    if (window) setTimeoutQuietly(port, window->before);
    uint32_t received = replyLength;
    const Q8StatusCode result =
        state.user.send(port, requestLength, state.request.data(), &received, state.reply.data());
    // Runs after a failed send too, so the raised time-out does not outlast the transaction.
    if (window) setTimeoutQuietly(port, window->after);
    return result;
}

// Points into the shared buffer, so copy the data out before the next reply overwrites it.
const uint8_t* replyData() noexcept {
    return factoryState().reply.data() + kReplyDataOffset;
}

Q8StatusCode writeTransaction(uint8_t port, uint32_t requestLength,
                              std::optional<TimeoutWindow> window) noexcept {
    const Q8StatusCode result = readTransaction(port, requestLength, kStatusReplyLength, window);
    // A link error wins, because the last status describes this write only if its reply came in.
    return result != 0 ? result : GetLastStatus();
}

Q8StatusCode sendWriteOnly(uint8_t port, uint32_t requestLength) noexcept {
    auto& state = factoryState();
    // An expected length of 0 makes the send write-only; the caller collects any replies itself.
    uint32_t expected = 0;
    return state.user.send(port, requestLength, state.request.data(), &expected,
                           state.reply.data());
}

}  // namespace q8factory
