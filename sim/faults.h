// Link faults a device can be told to commit: which requests they hit and what they do to a reply.
#ifndef Q8SIM_FAULTS_H
#define Q8SIM_FAULTS_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/frames.h"
#include "sim/simulator.h"

namespace q8sim {

struct FaultEffects {
    bool requestLost = false;  // the device never saw the request: no reply, no state change
    bool truncate = false;
    bool wrongCheck = false;
    bool wrongAddress = false;
    bool wrongEcho = false;
    std::optional<uint8_t> status;  // status byte forced on a write reply
    bool writeDropped = false;      // a write is acknowledged but changes nothing
    std::chrono::milliseconds extraDelay{0};
    int copies = 1;  // the reply is sent this many times back to back
};

class FaultSet {
  public:
    void add(const Fault& fault);
    void clear() { faults_.clear(); }
    bool empty() const { return faults_.empty(); }

    // The effects on a request with this command code; each fault that affects it counts it
    // against its `times`, and is dropped when they are used up.
    FaultEffects onRequest(uint8_t command, bool isWrite);

  private:
    struct Armed {
        Fault fault;
        bool firstTryLost = false;  // AnswerSecondTry: the first of the pair has been swallowed
    };
    std::vector<Armed> faults_;
};

// Adds what one fault does to one request to `effects`, whatever the fault's command and times
// (a fault struck at a request of the line's count). False when the fault cannot touch this
// request: a status or a dropped write on a read. AnswerSecondTry counts as the lost first try.
bool addEffects(FaultEffects& effects, const Fault& fault, bool isWrite);

// Tampers with a finished reply as the effects say (address and echo keep valid check bytes).
void applyFaults(std::vector<uint8_t>& reply, Framing framing, const FaultEffects& effects);

}  // namespace q8sim

#endif
