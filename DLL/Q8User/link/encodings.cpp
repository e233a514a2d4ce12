#include "link/encodings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace q8user::link {

namespace {

// Slightly above 1000 so that values such as 1.001, whose product with 1000 lands just below
// 1001 in double precision, still encode as 1001 after truncation (symmetrically for negatives).
constexpr double kAngleEncodeFactor = 1000.0005;
constexpr double kAngleScale = 1000.0;
constexpr double kTemperatureScale = 100.0;
constexpr double kAccelerationScale = 102300.0;
constexpr double kGainScale = 1023.0;

// Truncation toward zero; values beyond the 32-bit range saturate and NaN gives 0, so that no
// input can make the conversion undefined.
int32_t TruncateToInt32(double value) noexcept {
    if (std::isnan(value)) return 0;
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    if (value >= kMax) return std::numeric_limits<int32_t>::max();
    if (value <= kMin) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

uint32_t ReadBigEndian32(const uint8_t* bytes) noexcept {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           uint32_t{bytes[3]};
}

void WriteBigEndian32(uint32_t value, uint8_t* bytes) noexcept {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

int32_t ReadSigned32(const uint8_t* bytes) noexcept {
    return static_cast<int32_t>(ReadBigEndian32(bytes));
}

int16_t ReadSigned16(const uint8_t* bytes) noexcept {
    return static_cast<int16_t>(DecodeUnsignedShort(bytes));
}

}  // namespace

double DecodeAngle(const uint8_t* bytes) noexcept {
    return ReadSigned32(bytes) / kAngleScale;
}

void EncodeAngle(double value, uint8_t* bytes) noexcept {
    WriteBigEndian32(static_cast<uint32_t>(TruncateToInt32(value * kAngleEncodeFactor)), bytes);
}

double DecodeTemperature(const uint8_t* bytes) noexcept {
    return ReadSigned16(bytes) / kTemperatureScale;
}

double DecodeAcceleration(const uint8_t* bytes) noexcept {
    return ReadSigned32(bytes) / kAccelerationScale;
}

double DecodeAccelerationGain(const uint8_t* bytes) noexcept {
    return ReadSigned16(bytes) / kGainScale;
}

void EncodeAccelerationGain(double value, uint8_t* bytes) noexcept {
    // Saturate at the field's own limits: a wrapped value would come back with the other sign.
    const int32_t count = std::clamp<int32_t>(TruncateToInt32(value * kGainScale),
                                              std::numeric_limits<int16_t>::min(),
                                              std::numeric_limits<int16_t>::max());
    EncodeUnsignedShort(static_cast<uint16_t>(static_cast<int16_t>(count)), bytes);
}

uint32_t DecodeUnsignedLong(const uint8_t* bytes) noexcept {
    return ReadBigEndian32(bytes);
}

void EncodeUnsignedLong(uint32_t value, uint8_t* bytes) noexcept {
    WriteBigEndian32(value, bytes);
}

uint16_t DecodeUnsignedShort(const uint8_t* bytes) noexcept {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

void EncodeUnsignedShort(uint16_t value, uint8_t* bytes) noexcept {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

}  // namespace q8user::link
