// Standard-protocol frames in the library's buffers, and the two ways commands move them: a
// read that expects a reply of known length, and a write that expects the 5-byte status reply.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Q8User.h"

namespace q8factory {

// Time-outs this library raises around its commands and the value it leaves behind.
inline constexpr uint32_t kRestingTimeoutMs = 100;
inline constexpr uint32_t kWriteTimeoutMs = 500;
inline constexpr uint32_t kTableTimeoutMs = 3000;

struct TimeoutWindow {
    uint32_t before;
    uint32_t after;
};
inline constexpr TimeoutWindow kWriteWindow{kWriteTimeoutMs, kRestingTimeoutMs};
inline constexpr TimeoutWindow kTableWindow{kTableTimeoutMs, kRestingTimeoutMs};

// The data of a Standard reply starts after address, length and command echo.
inline constexpr uint32_t kReplyDataOffset = 3;
// Address, length, command echo, status, checksum.
inline constexpr uint32_t kStatusReplyLength = 5;

// Builds address, 1 + n, code, parameters (reads carry no check byte). Returns the length.
uint32_t buildReadRequest(uint8_t address, uint8_t code,
                          std::span<const uint8_t> parameters = {}) noexcept;
// Builds address, n + 2, code, parameters, checksum. Returns the length.
uint32_t buildWriteRequest(uint8_t address, uint8_t code,
                           std::span<const uint8_t> parameters = {}) noexcept;

// Sends the request built last and reads a reply of exactly replyLength bytes, optionally with
// raised time-outs around it. On 0 the reply's data bytes are at replyData().
Q8StatusCode readTransaction(uint8_t port, uint32_t requestLength, uint32_t replyLength,
                             std::optional<TimeoutWindow> window = std::nullopt) noexcept;
const uint8_t* replyData() noexcept;

// Sends the write request built last and reads the status reply: the transaction result when
// it failed, else the device's status byte.
Q8StatusCode writeTransaction(uint8_t port, uint32_t requestLength,
                              std::optional<TimeoutWindow> window) noexcept;

// Sends the request built last without reading anything.
Q8StatusCode sendWriteOnly(uint8_t port, uint32_t requestLength) noexcept;

// Sets the port time-outs and ignores the result: a failure shows up in the transaction.
void setTimeoutQuietly(uint8_t port, uint32_t milliseconds) noexcept;
// Reads away what is already queued, without waiting for more, and leaves the resting time-out:
// before a request whose answers the engine does not pair (write-only sends read with Q8_Read).
void discardWaitingInput(uint8_t port) noexcept;

}  // namespace q8factory
