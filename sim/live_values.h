// Slow, bounded motion of the measured values, so that a demonstration shows them moving: every
// angle and the temperature swing gently about where they were, each at its own period.
#ifndef Q8SIM_LIVE_VALUES_H
#define Q8SIM_LIVE_VALUES_H

#include <chrono>
#include <cstdint>

#include "sim/simulator.h"

namespace q8sim {

class LiveValues {
  public:
    explicit LiveValues(uint32_t seed = 0) : seed_(seed) {}
    // Moves the values of `device` on by `elapsed` (only the change of the swing is added, so
    // values the host writes meanwhile stay where they were put, plus the swing from then on).
    void advance(DeviceConfig& device, std::chrono::duration<double> elapsed);

  private:
    uint32_t seed_;
    double seconds_ = 0.0;
};

}  // namespace q8sim

#endif
