// The addresses a connection step probes in a framing: in the Standard framing the any-device
// address alone; in Modbus the given address (0: where an updated device answers, 127), or, when
// every address is to be tried, 127 and then 1 to 100.
#pragma once

#include <cstdint>
#include <vector>

#include "device/link_settings.h"

namespace q8 {

std::vector<std::uint8_t> AddressesToTry(Framing framing, bool allAddresses, std::uint8_t address);

}  // namespace q8
