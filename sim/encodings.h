// Values inside frames: fixed-point, big-endian. The device keeps physical values and rounds them
// to its wire units (thousandths of a degree, hundredths of a degree Celsius, 1/102300 g).
#ifndef Q8SIM_ENCODINGS_H
#define Q8SIM_ENCODINGS_H

#include <cstdint>
#include <span>
#include <vector>

namespace q8sim {

inline constexpr double kAngleScale = 1000.0;
inline constexpr double kTemperatureScale = 100.0;
inline constexpr double kAccelerationScale = 102300.0;

void putU16(std::vector<uint8_t>& out, uint16_t value);
void putU32(std::vector<uint8_t>& out, uint32_t value);
void putS16(std::vector<uint8_t>& out, int16_t value);
void putS32(std::vector<uint8_t>& out, int32_t value);
uint16_t getU16(std::span<const uint8_t> bytes);  // the first two bytes
uint32_t getU32(std::span<const uint8_t> bytes);  // the first four bytes
int32_t getS32(std::span<const uint8_t> bytes);

// value * scale rounded to the nearest integer and held to the range of the wire field.
int32_t toFixed32(double value, double scale);
int16_t toFixed16(double value, double scale);

void putAngle(std::vector<uint8_t>& out, double degrees);
void putTemperature(std::vector<uint8_t>& out, double celsius);
void putAcceleration(std::vector<uint8_t>& out, double g);
double getAngle(std::span<const uint8_t> bytes);

}  // namespace q8sim

#endif
