// The misdeeds of a hostile line, chosen by a seeded generator for each request a device answers
// and counted, so that a soak can report how many faults it has weathered.
#ifndef Q8SIM_HOSTILE_LINE_H
#define Q8SIM_HOSTILE_LINE_H

#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/frames.h"
#include "sim/hostile_options.h"

namespace q8sim {

const char* hostileActName(HostileAct act);

struct HostileAnswer {
    std::vector<uint8_t> bytes;  // empty: nothing is sent
    std::chrono::milliseconds extraDelay{0};
    bool vanish = false;  // close the line now, open it again after the absence
};

class Hostility {
  public:
    explicit Hostility(HostileOptions options);

    const HostileOptions& options() const { return options_; }
    // What goes on the line in place of a device's reply in the given framing.
    HostileAnswer answer(std::vector<uint8_t> reply, Framing framing);

    int count(HostileAct act) const { return counts_[static_cast<std::size_t>(act)]; }
    int faults() const;  // every act but Pass
    // "hostile: 123 faults in 456 replies (garbage 12, truncated 9, ...)"
    std::string summary() const;

  private:
    HostileAct choose();
    std::vector<uint8_t> noise(std::size_t length);

    HostileOptions options_;
    std::mt19937 random_;
    std::array<int, static_cast<std::size_t>(HostileAct::Count)> counts_{};
};

}  // namespace q8sim

#endif
