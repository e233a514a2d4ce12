// The roll call: which devices answer a ping at the port's settings, each with its address, its
// type and its serial number. The type is not in the identity reply: the roll call is where it
// is learnt.
#pragma once

#include <cstdint>
#include <vector>

#include "core/device_library_api.h"

namespace q8 {

struct RollCallAnswer {
    std::uint8_t address = 0;
    std::uint8_t deviceType = 0;
    std::uint32_t serialNumber = 0;
};

struct RollCallResult {
    Q8StatusCode status = 0;
    std::vector<RollCallAnswer> answers;  // only when the ping succeeded (status 0)
};

// Empties the line, pings target and, when target is the any-device address (126) and the
// request went out, listens on until the last answer slot has passed: the slot of
// addressAskedFor when that is a Modbus address above 127, else 127's.
RollCallResult CallTheRoll(DeviceLibraryApi& library, std::uint8_t port, std::uint8_t target,
                           std::uint8_t addressAskedFor);

}  // namespace q8
