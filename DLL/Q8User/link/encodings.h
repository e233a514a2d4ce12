// Fixed-point big-endian value encodings carried in the data bytes of frames.
#pragma once

#include <cstdint>

namespace q8user::link {

double DecodeAngle(const uint8_t* bytes) noexcept;             // 4 bytes, thousandths
void EncodeAngle(double value, uint8_t* bytes) noexcept;       // 4 bytes
double DecodeTemperature(const uint8_t* bytes) noexcept;       // 2 bytes, hundredths of a degree
double DecodeAcceleration(const uint8_t* bytes) noexcept;      // 4 bytes, count / 102300
double DecodeAccelerationGain(const uint8_t* bytes) noexcept;  // 2 bytes, count / 1023
void EncodeAccelerationGain(double value, uint8_t* bytes) noexcept;
uint32_t DecodeUnsignedLong(const uint8_t* bytes) noexcept;  // 4 bytes
void EncodeUnsignedLong(uint32_t value, uint8_t* bytes) noexcept;

// Big-endian 16-bit helpers for plain counts (damping, calibration status).
uint16_t DecodeUnsignedShort(const uint8_t* bytes) noexcept;
void EncodeUnsignedShort(uint16_t value, uint8_t* bytes) noexcept;

}  // namespace q8user::link
