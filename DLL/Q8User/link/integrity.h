// Frame integrity: the 8-bit additive checksum of the Standard protocol and CRC-16/MODBUS.
// For all four operations the second argument is the position of the first check byte.
#pragma once

#include <cstdint>

namespace q8user::link {

// Writes the byte that makes the sum of buffer[0..length] zero (mod 256) to buffer[length].
void UpdateCheckSum(uint8_t* buffer, uint32_t length) noexcept;
// True when buffer[0..index] (inclusive) sums to zero mod 256.
bool IsCheckSumValid(const uint8_t* buffer, uint32_t index) noexcept;

// CRC-16/MODBUS (reflected 0x8005, start 0xFFFF, no final XOR) of length bytes; the low byte
// is the one sent first.
uint16_t Crc16Modbus(const uint8_t* buffer, uint32_t length) noexcept;
// Appends the CRC of buffer[0..length-1]: low byte at buffer[length], high byte after it.
void UpdateCRC(uint8_t* buffer, uint32_t length) noexcept;
// True when buffer[length], buffer[length+1] hold the CRC of buffer[0..length-1].
bool IsCRCValid(const uint8_t* buffer, uint32_t length) noexcept;

}  // namespace q8user::link
