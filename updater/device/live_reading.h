// One reading of the refresh tick: the three angles and the temperature as the device gave them,
// or a reading that failed (the values then mean nothing), and when it was taken.
#pragma once

#include <QtGlobal>
#include <array>

namespace q8 {

struct LiveReading {
    qint64 msecsSinceEpoch = 0;
    bool ok = false;
    std::array<double, 3> angles{};  // X, Y, Z in degrees
    double temperature = 0.0;        // degrees Celsius
};

}  // namespace q8
