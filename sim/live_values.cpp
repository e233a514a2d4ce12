/*
 * Adds sine-shaped drift to a device's angles and temperature, applying only the difference
 * between two moments so that the successive steps sum up to one swing.
 */
#include "sim/live_values.h"

#include <array>
#include <cmath>
#include <numbers>

namespace q8sim {
namespace {

constexpr double kAngleSwingDegrees = 0.8;
constexpr double kTemperatureSwing = 0.3;
constexpr std::array<double, 3> kAnglePeriods{7.0, 11.0, 13.0};
constexpr double kTemperaturePeriod = 60.0;

double swing(double amplitude, double period, double phase, double t) {
    return amplitude * std::sin(2.0 * std::numbers::pi * t / period + phase);
}

}  // namespace

void LiveValues::advance(DeviceConfig& device, std::chrono::duration<double> elapsed) {
    const double from = seconds_;
    const double to = seconds_ + elapsed.count();
    seconds_ = to;
    // The seed picks a starting phase in whole degrees: 450 % 360 = 90, which is pi/2.
    const double phase = static_cast<double>(seed_ % 360U) * std::numbers::pi / 180.0;
    for (std::size_t axis = 0; axis < device.angles.size(); ++axis) {
        // One period per axis: angles must not outnumber kAnglePeriods.
        const double p = kAnglePeriods[axis];
        const double axisPhase = phase + static_cast<double>(axis);
        // Intermediate terms cancel over repeated calls, so the total drift stays within 1.6
        // degrees, twice the amplitude.
        device.angles[axis] += swing(kAngleSwingDegrees, p, axisPhase, to) -
                               swing(kAngleSwingDegrees, p, axisPhase, from);
    }
    device.temperature += swing(kTemperatureSwing, kTemperaturePeriod, phase, to) -
                          swing(kTemperatureSwing, kTemperaturePeriod, phase, from);
}

}  // namespace q8sim
