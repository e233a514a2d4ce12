#include "device/addresses_to_try.h"

namespace q8 {

std::vector<std::uint8_t> AddressesToTry(Framing framing, bool allAddresses, std::uint8_t address) {
    if (framing == Framing::Standard) return {kAnyDeviceAddress};
    if (!allAddresses) return {address == 0 ? kRestartAddress : address};
    std::vector<std::uint8_t> addresses{kRestartAddress};
    for (int a = 1; a <= kLastStandardAddress; ++a) {
        addresses.push_back(static_cast<std::uint8_t>(a));
    }
    return addresses;
}

}  // namespace q8
