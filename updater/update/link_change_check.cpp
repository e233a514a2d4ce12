// A change of framing, parity or rate whose answer never arrived whole (lost, or with a broken
// check) may have been made by the device all the same: it then listens at the new settings while
// the link still talks at the old ones, and every later request goes unheard. Before such a change
// is called failed, the device is asked at the settings it would have now.
#include <algorithm>
#include <vector>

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

bool UpdaterCore::FindDeviceBetween(const LinkSettings& from, const LinkSettings& to) {
    if (Q8Device(library_, state_.comport, state_.Address).Answers().ok()) return true;
    // The target first, then each mix of changes made and not made (a change of framing
    // answered wrongly, and the parity and rate never sent after it, leaves such a mix), then
    // where it started (a change acknowledged and dropped).
    std::vector<LinkSettings> tried{{state_.ActiveProtocol, state_.BaudRateCode, state_.Parity}};
    for (int made = 7; made >= 0; --made) {
        const LinkSettings settings{(made & 1) != 0 ? to.protocol : from.protocol,
                                    (made & 2) != 0 ? to.baudCode : from.baudCode,
                                    (made & 4) != 0 ? to.parity : from.parity};
        if (std::find(tried.begin(), tried.end(), settings) != tried.end()) continue;
        tried.push_back(settings);
        if (DeviceAnswersAt(settings.protocol, settings.baudCode, settings.parity)) return true;
    }
    return false;
}

}  // namespace q8
