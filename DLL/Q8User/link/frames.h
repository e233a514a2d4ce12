// Request frames of both framings and where the data of a reply begins.
//
// Standard read:   address, 1+n, code, n parameters
// Standard write:  address, n+2, code, n parameters, checksum
// Modbus (any):    address, 0x6E, n+3, code, n parameters, CRC low, CRC high
// Replies: Standard data from byte 3, checksum last; Modbus data from byte 4, CRC last.
#pragma once

#include <cstdint>
#include <span>

namespace q8user::link {

inline constexpr uint8_t kAnyDevice = 0x7E;
inline constexpr uint8_t kModbusFunction = 0x6E;
inline constexpr uint32_t kStandardDataOffset = 3;
inline constexpr uint32_t kModbusDataOffset = 4;

constexpr uint32_t DataOffset(bool modbus) {
    return modbus ? kModbusDataOffset : kStandardDataOffset;
}
// A Modbus reply is two bytes longer than the Standard reply to the same command.
constexpr uint32_t ReplyLength(bool modbus, uint32_t standardLength) {
    return modbus ? standardLength + 2 : standardLength;
}

// Builds a read request into buffer and returns its length.
uint32_t BuildReadRequest(uint8_t* buffer, bool modbus, uint8_t address, uint8_t code,
                          std::span<const uint8_t> parameters = {});
// Builds a write or action request (checksummed in both framings) and returns its length.
uint32_t BuildWriteRequest(uint8_t* buffer, bool modbus, uint8_t address, uint8_t code,
                           std::span<const uint8_t> parameters = {});

}  // namespace q8user::link
