// Configuration commands: offsets, directions, damping, output range, angle, address and the
// communication settings (baud rate, parity, framing), which also switch the host side.
#pragma once

#include <array>
#include <cstdint>

#include "link/library_state.h"
#include "link/status.h"

namespace q8user::commands {

// The two array getters return their three values in axis order, index 0 first, and the C wrappers
// read them only after a kOk status, so on failure the array must not be relied on.
StatusCode GetAllAngleOffsets(link::LibraryState& lib, uint8_t port, uint8_t address,
                              std::array<double, 3>& offsets);
StatusCode GetAllDirections(link::LibraryState& lib, uint8_t port, uint8_t address,
                            std::array<uint8_t, 3>& directions);
StatusCode GetDamping(link::LibraryState& lib, uint8_t port, uint8_t address, uint16_t& damping);
StatusCode GetAngleOutputRange(link::LibraryState& lib, uint8_t port, uint8_t address,
                               uint8_t& range);

StatusCode SetAngle(link::LibraryState& lib, uint8_t port, uint8_t address, int32_t axis,
                    double angle);
StatusCode SetAngleOffset(link::LibraryState& lib, uint8_t port, uint8_t address, int32_t axis,
                          double offset);
// Takes the axis as an unsigned byte, while SetAngle and SetAngleOffset take a signed 32-bit
// number, so a caller's -1 arrives here as 255.
StatusCode SetDirection(link::LibraryState& lib, uint8_t port, uint8_t address, uint8_t axis,
                        uint8_t direction);
StatusCode SetDamping(link::LibraryState& lib, uint8_t port, uint8_t address, uint16_t damping);
StatusCode SetAngleOutputRange(link::LibraryState& lib, uint8_t port, uint8_t address,
                               uint8_t range);
// The device type and serial number have the same widths as the values PingAddress stores for the
// devices it finds.
StatusCode SetAddress(link::LibraryState& lib, uint8_t port, uint8_t address, uint8_t deviceType,
                      uint32_t serialNumber, uint8_t newAddress);

// An exception leaving this call reaches C callers as kCommStateFailed, while SetParity and
// SetProtocol report kOpenFailed.
StatusCode SetBaudRate(link::LibraryState& lib, uint8_t port, uint8_t address, int32_t baudCode);
StatusCode SetParity(link::LibraryState& lib, uint8_t port, uint8_t address, int32_t parity);
StatusCode SetProtocol(link::LibraryState& lib, uint8_t port, uint8_t address, int32_t protocol);

}  // namespace q8user::commands
