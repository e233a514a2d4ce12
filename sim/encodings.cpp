/*
 * Builds and reads the big-endian numbers inside frames and converts physical values to scaled
 * integers. The put functions append to the caller's vector, so the order of calls is the order on
 * the wire. The get functions read from the front of the span without a length check, so the
 * caller must supply enough bytes.
 */
#include "sim/encodings.h"

#include <cmath>
#include <limits>

namespace q8sim {

void putU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFFU));
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>((value >> shift) & 0xFFU));
    }
}

// The cast keeps the two's complement bits: -2 goes out as FF FE.
void putS16(std::vector<uint8_t>& out, int16_t value) {
    putU16(out, static_cast<uint16_t>(value));
}
void putS32(std::vector<uint8_t>& out, int32_t value) {
    putU32(out, static_cast<uint32_t>(value));
}

uint16_t getU16(std::span<const uint8_t> bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

uint32_t getU32(std::span<const uint8_t> bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

int32_t getS32(std::span<const uint8_t> bytes) {
    return static_cast<int32_t>(getU32(bytes));
}

namespace {
// The limits are applied before the cast, because converting a double outside the range of Int is
// undefined. A temperature of 400 at scale 100 gives 40000 and is held to 32767 in 16 bits; NaN
// becomes 0.
template <typename Int>
Int toFixed(double value, double scale) {
    const double scaled = std::round(value * scale);
    if (std::isnan(scaled)) return 0;
    if (scaled <= static_cast<double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    if (scaled >= static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(scaled);
}
}  // namespace

int32_t toFixed32(double value, double scale) {
    return toFixed<int32_t>(value, scale);
}
int16_t toFixed16(double value, double scale) {
    return toFixed<int16_t>(value, scale);
}

void putAngle(std::vector<uint8_t>& out, double degrees) {
    putS32(out, toFixed32(degrees, kAngleScale));
}
void putTemperature(std::vector<uint8_t>& out, double celsius) {
    putS16(out, toFixed16(celsius, kTemperatureScale));
}
void putAcceleration(std::vector<uint8_t>& out, double g) {
    putS32(out, toFixed32(g, kAccelerationScale));
}
double getAngle(std::span<const uint8_t> bytes) {
    return getS32(bytes) / kAngleScale;
}

}  // namespace q8sim
