// The link during an update: to the Standard protocol of the factory commands, and back to the
// framing, rate and parity the device was reached at. A change of framing, parity or rate whose
// answer never arrived whole (lost, or with a broken check) may have been made by the device all
// the same: it then listens at the new settings while the link still talks at the old ones, and
// every later request goes unheard. Before such a change is called failed, the device is asked at
// the settings it would have now.
#include <algorithm>
#include <vector>

#include "update/update_procedure.h"

namespace q8 {

namespace {

constexpr std::int32_t kLinkStandardFraming = 0;
constexpr std::int32_t kLinkNoParity = 0;
constexpr int kLinkChangeAttempts = 2;
constexpr int kLinkAnswerAttempts = 2;

}  // namespace

bool UpdateProcedure::LinkIsBack() const {
    return CurrentLink() == SavedLink();
}

bool UpdateProcedure::PutLinkBack() {
    if (!host_.Link().connected || LinkIsBack()) return LinkIsBack();
    // Once more: a device may miss the first change after a restart. A change that went
    // unanswered may have been made: the next try starts from where the device is.
    const LinkTriple saved = SavedLink();
    for (int attempt = 0; attempt < kLinkChangeAttempts; ++attempt) {
        const LinkTriple before = CurrentLink();
        host_.ReturnLinkTo(saved_.link);
        if (LinkIsBack() && DeviceAnswersOnItsLink()) return true;
        if (FindDeviceBetween(before, saved) && LinkIsBack()) return true;
    }
    return false;
}

bool UpdateProcedure::ToStandardProtocol() {
    // The factory commands exist in the Standard protocol only.
    const LinkTriple before = CurrentLink();
    if (host_.Link().protocol != kLinkStandardFraming) host_.SwitchToStandardProtocol();
    // A switch that went unanswered may have been made, in part or whole.
    if (host_.Link().protocol != kLinkStandardFraming || host_.Link().parity != kLinkNoParity) {
        FindDeviceBetween(before, {kLinkStandardFraming, host_.Link().baudRateCode, kLinkNoParity});
        if (host_.Link().protocol != kLinkStandardFraming) host_.SwitchToStandardProtocol();
    }
    if (host_.Link().protocol == kLinkStandardFraming) return true;
    Log(QStringLiteral("Failed to set the communications to standard protocol."));
    return false;
}

bool UpdateProcedure::DeviceAnswersOnItsLink() {
    Q8Device device = Device();
    for (int attempt = 0; attempt < kLinkAnswerAttempts; ++attempt) {
        if (device.Answers().ok()) return true;
    }
    return false;
}

bool UpdateProcedure::DeviceAnswersAt(std::int32_t protocol, std::int32_t baudCode,
                                      std::int32_t parity) {
    Q8Device device = Device();
    if (device.OpenLink(protocol, baudCode, parity).ok() && device.Answers().ok()) {
        host_.SetLinkSettings(protocol, baudCode, parity);
        return true;
    }
    // Not there: the link goes back to where the device was.
    const LinkTriple now = CurrentLink();
    device.OpenLink(now.protocol, now.baudCode, now.parity);
    return false;
}

bool UpdateProcedure::FindDeviceBetween(const LinkTriple& from, const LinkTriple& to) {
    if (Device().Answers().ok()) return true;
    // The target first, then each mix of changes made and not made (a change of framing
    // answered wrongly, and the parity and rate never sent after it, leaves such a mix), then
    // where it started (a change acknowledged and dropped).
    std::vector<LinkTriple> tried{CurrentLink()};
    for (int made = 7; made >= 0; --made) {
        const LinkTriple settings{(made & 1) != 0 ? to.protocol : from.protocol,
                                  (made & 2) != 0 ? to.baudCode : from.baudCode,
                                  (made & 4) != 0 ? to.parity : from.parity};
        if (std::find(tried.begin(), tried.end(), settings) != tried.end()) continue;
        tried.push_back(settings);
        if (DeviceAnswersAt(settings.protocol, settings.baudCode, settings.parity)) return true;
    }
    return false;
}

}  // namespace q8
