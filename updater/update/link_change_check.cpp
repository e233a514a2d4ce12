// A change of framing, parity or rate whose answer never arrived whole (lost, or with a broken
// check) may have been made by the device all the same: it then listens at the new settings while
// the link still talks at the old ones, and every later request goes unheard. Before such a change
// is called failed, the device is asked at the settings it would have now.
#include "core/updater_core.h"
#include "device/q8_device.h"

namespace q8 {

bool UpdaterCore::DeviceAnswersAt(std::int32_t protocol, std::int32_t baudCode,
                                  std::int32_t parity) {
    const bool answered =
        library_.Q8_InitCommSettingProtocolAndParity(state_.comport, protocol, baudCode,
                                                     static_cast<std::uint8_t>(parity)) == 0 &&
        Q8Device(library_, state_.comport, state_.Address).Answers().ok();
    if (answered) {
        state_.ActiveProtocol = protocol;
        state_.BaudRateCode = baudCode;
        state_.Parity = parity;
        return true;
    }
    // Not there: the link goes back to where the device was.
    library_.Q8_InitCommSettingProtocolAndParity(state_.comport, state_.ActiveProtocol,
                                                 state_.BaudRateCode,
                                                 static_cast<std::uint8_t>(state_.Parity));
    return false;
}

bool UpdaterCore::FindDeviceOnTheWayTo(std::int32_t protocol, std::int32_t baudCode,
                                       std::int32_t parity) {
    if (Q8Device(library_, state_.comport, state_.Address).Answers().ok()) return true;
    const std::int32_t fromProtocol = state_.ActiveProtocol;
    const std::int32_t fromBaudCode = state_.BaudRateCode;
    const std::int32_t fromParity = state_.Parity;
    // The target first, then each mix of changes made and not made (a change of framing
    // answered wrongly, and the parity and rate never sent after it, leaves such a mix).
    for (int made = 7; made > 0; --made) {
        const std::int32_t p = (made & 1) != 0 ? protocol : fromProtocol;
        const std::int32_t b = (made & 2) != 0 ? baudCode : fromBaudCode;
        const std::int32_t q = (made & 4) != 0 ? parity : fromParity;
        // Mixes that come to the same settings as one tried before, or as the current ones.
        const bool same = (p == fromProtocol && (made & 1) != 0) ||
                          (b == fromBaudCode && (made & 2) != 0) ||
                          (q == fromParity && (made & 4) != 0);
        if (same) continue;
        if (DeviceAnswersAt(p, b, q)) return true;
    }
    return false;
}

}  // namespace q8
