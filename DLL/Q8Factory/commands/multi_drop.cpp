// Multi-drop reply delay: tells the devices on a shared line how many milliseconds per address
// unit to wait before answering, so that a request to every device gets one reply after another.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

#include "Q8Factory.h"
#include "commands/command_codes.h"
#include "link/boundary.h"
#include "link/factory_state.h"
#include "link/frames.h"

using namespace q8factory;

namespace {

// Extra time granted beyond a device's own delay for its reply to arrive.
constexpr uint32_t kReplySlackMs = 50;
// The highest address whose delay a roll call waits out for the first reply.
constexpr uint32_t kHighestRollCallAddress = 127;
// A delay of 0 switches the replies off: give the devices time to take the setting instead.
constexpr auto kNoReplyPause = std::chrono::milliseconds(500);
// The list a plain roll call collects into before it reports only the number of replies.
constexpr uint8_t kRollCallListSize = 64;
// A roll call takes at most this many replies (what its count byte can hold): a line that keeps
// sending valid frames ends the call there instead of holding it, or wrapping the count to 0.
constexpr uint8_t kMostRollCallReplies = 255;

// Sends address, 0x03, 0xB2, delay, checksum on an emptied input queue.
Q8StatusCode sendDelayRequest(uint8_t port, uint8_t address, uint8_t delay) {
    const std::array<uint8_t, 1> parameters{delay};
    const uint32_t length = buildWriteRequest(address, kSetMultiDropDelay, parameters);
    discardWaitingInput(port);
    return sendWriteOnly(port, length);
}

// Reads one status reply into the reply buffer; returns how many of its bytes arrived.
uint32_t readStatusReply(uint8_t port) {
    auto& state = factoryState();
    uint32_t received = kStatusReplyLength;
    static_cast<void>(state.user.read(port, &received, state.reply.data()));
    return received;
}

bool statusReplyValid() {
    return IsCheckSumValid(factoryState().reply.data(), kStatusReplyLength - 1) != 0;
}

void pauseAfterNoReplyRequest() {
    std::this_thread::sleep_for(kNoReplyPause);
}

}  // namespace

extern "C" {

Q8StatusCode Q8_SetMultiDropDelayEx(uint8_t port, uint8_t address, uint8_t delay, uint8_t* count,
                                    uint8_t* respondingAddress) {
    if (count == nullptr || (*count != 0 && respondingAddress == nullptr))
        return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        const bool addressWanted = *count != 0;
        const Q8StatusCode sent = sendDelayRequest(port, address, delay);
        if (sent != 0 || delay == 0) {
            *count = 0;
            if (delay == 0) pauseAfterNoReplyRequest();
            return sent;
        }
        const uint32_t windowMs = uint32_t{address} * delay + kReplySlackMs;
        const Q8StatusCode waited =
            factoryState().user.waitOnCom(port, kStatusReplyLength, windowMs);
        if (readStatusReply(port) < kStatusReplyLength) {
            *count = 0;
            return Q8_STATUS_NO_DATA;
        }
        if (!statusReplyValid()) {
            *count = 0;
            return Q8_STATUS_BAD_CHECK;
        }
        if (addressWanted) *respondingAddress = factoryState().reply[0];
        *count = 1;
        return waited;  // 136 when the reply came, but only after its window
    });
}

Q8StatusCode Q8_SetMultiDropDelayRollCall(uint8_t port, uint8_t /*address*/, uint8_t delay,
                                          uint8_t* count, uint8_t* addresses) {
    if (count == nullptr || (*count != 0 && addresses == nullptr)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        const uint8_t capacity = *count;
        uint8_t found = 0;  // counts every valid reply, stored or not
        Q8StatusCode result = sendDelayRequest(port, kAnyDevice, delay);
        if (result == 0 && delay != 0) {
            const uint32_t windowMs = kHighestRollCallAddress * delay + kReplySlackMs;
            result = factoryState().user.waitOnCom(port, kStatusReplyLength, windowMs);
            // One reply after another until the line stays quiet for a whole read.
            while (result == 0 && found < kMostRollCallReplies) {
                if (readStatusReply(port) < kStatusReplyLength) {
                    if (found == 0) {
                        *count = 0;
                        return Q8_STATUS_NO_DATA;
                    }
                    break;
                }
                if (statusReplyValid()) {
                    if (found < capacity) addresses[found] = factoryState().reply[0];
                    ++found;
                } else {
                    result = Q8_STATUS_BAD_CHECK;
                }
            }
            // Stopped at the bound: what the chattering line still sends must not be taken for
            // the reply to the next request.
            if (found == kMostRollCallReplies) static_cast<void>(factoryState().user.purge(port));
        }
        *count = found;
        if (delay == 0) pauseAfterNoReplyRequest();
        return result;
    });
}

Q8StatusCode Q8_SetMultiDropDelay(uint8_t port, uint8_t address, uint8_t delay, uint8_t* count) {
    if (!allPresent(count)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        if (address == kAnyDevice) {
            std::array<uint8_t, kRollCallListSize> discarded{};
            uint8_t replies = *count == 0 ? kRollCallListSize : std::min(*count, kRollCallListSize);
            const Q8StatusCode result =
                Q8_SetMultiDropDelayRollCall(port, address, delay, &replies, discarded.data());
            *count = replies;
            return result;
        }
        uint8_t replies = *count == 0 ? uint8_t{1} : *count;
        uint8_t discarded = 0;
        const Q8StatusCode result =
            Q8_SetMultiDropDelayEx(port, address, delay, &replies, &discarded);
        *count = replies;
        return result;
    });
}

}  // extern "C"
