// The multi-drop reply delay and its roll call over fuzzed replies: byte 0 picks the call and the
// capacity of the caller's list, byte 1 the delay and how many bytes one read may take; the rest
// is what the devices on the line send. Q8User and Q8Factory run as they do in a program, with a
// scripted device behind the port's system calls.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Q8Factory.h"
#include "library.h"
#include "platform/serial_port_posix.h"
#include "support/scripted_line.h"

namespace {

constexpr uint8_t kPort = 1;

// The port of the library's own state, opened on the scripted device; closed again on leaving.
class ScriptedPort {
  public:
    explicit ScriptedPort(q8fuzz::ScriptedLine& line) {
        auto& state = q8user::State();
        if (auto port = q8user::platform::PosixSerialPort::Open("/dev/ttyFUZZ", line))
            state.portTable[kPort] =
                std::make_unique<q8user::platform::PosixSerialPort>(std::move(*port));
        state.framingTable[kPort] = 0;
        state.timeoutsSet[kPort] = false;
    }
    ~ScriptedPort() { q8user::State().portTable[kPort].reset(); }
    ScriptedPort(const ScriptedPort&) = delete;
    ScriptedPort& operator=(const ScriptedPort&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t call = data[0];
    const uint8_t flags = data[1];
    const size_t chunk = flags >> 4 == 0 ? SIZE_MAX : flags >> 4;
    // A delay of 0 switches replies off and pauses half a second: not worth a fuzzer's time.
    const auto delay = static_cast<uint8_t>(1 + (flags & 7));
    q8fuzz::ScriptedLine line({data + 2, size - 2}, chunk);
    const ScriptedPort port(line);

    const auto capacity = static_cast<uint8_t>(call >> 2);
    uint8_t count = capacity;
    // Exactly the capacity the call is told, so that a write past it is caught.
    auto addresses = std::make_unique<uint8_t[]>(capacity);
    switch (call & 3) {
        case 0:
            Q8_SetMultiDropDelayRollCall(kPort, 0x7E, delay, &count,
                                         capacity == 0 ? nullptr : addresses.get());
            break;
        case 1: {
            uint8_t responding = 0;
            count = capacity == 0 ? 0 : 1;
            Q8_SetMultiDropDelayEx(kPort, static_cast<uint8_t>(call >> 2), delay, &count,
                                   &responding);
            if (count > 1) std::abort();
            break;
        }
        default:
            Q8_SetMultiDropDelay(kPort, (call & 1) != 0 ? 0x7E : 3, delay, &count);
            break;
    }
    return 0;
}
