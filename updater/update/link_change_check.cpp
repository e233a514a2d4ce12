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

constexpr int kLinkChangeAttempts = 2;
constexpr int kLinkAnswerAttempts = 2;

}  // namespace

bool UpdateProcedure::LinkIsBack() const {
    return CurrentLink() == SavedLink();
}

bool UpdateProcedure::PutLinkBack() {
    if (!connection_.Connected() || LinkIsBack()) return LinkIsBack();
    // Once more: a device may miss the first change after a restart. A change that went
    // unanswered may have been made: the next try starts from where the device is.
    const LinkSettings saved = SavedLink();
    for (int attempt = 0; attempt < kLinkChangeAttempts; ++attempt) {
        const LinkSettings before = CurrentLink();
        ReturnLinkTo(saved_.link);
        if (LinkIsBack() && DeviceAnswersOnItsLink()) return true;
        if (FindDeviceBetween(before, saved) && LinkIsBack()) return true;
    }
    return false;
}

bool UpdateProcedure::ToStandardProtocol() {
    // The factory commands exist in the Standard protocol only.
    const LinkSettings before = CurrentLink();
    const auto standard = [&] { return connection_.Link().framing == Framing::Standard; };
    if (!standard()) SwitchToStandardProtocol();
    // A switch that went unanswered may have been made, in part or whole.
    if (!standard() || connection_.Link().parity != Parity::None) {
        FindDeviceBetween(before, {0, Framing::Standard, CurrentLink().baudRate, Parity::None});
        if (!standard()) SwitchToStandardProtocol();
    }
    if (standard()) return true;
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

bool UpdateProcedure::DeviceAnswersAt(const LinkSettings& link) {
    Q8Device device = Device();
    if (device.OpenLink(Code(link.framing), Code(link.baudRate), Code(link.parity)).ok() &&
        device.Answers().ok()) {
        TakeLink(link.framing, link.baudRate, link.parity);
        return true;
    }
    // Not there: the link goes back to where the device was.
    const LinkSettings now = CurrentLink();
    device.OpenLink(Code(now.framing), Code(now.baudRate), Code(now.parity));
    return false;
}

bool UpdateProcedure::FindDeviceBetween(const LinkSettings& from, const LinkSettings& to) {
    if (Device().Answers().ok()) return true;
    // The target first, then each mix of changes made and not made (a change of framing
    // answered wrongly, and the parity and rate never sent after it, leaves such a mix), then
    // where it started (a change acknowledged and dropped).
    std::vector<LinkSettings> tried{CurrentLink()};
    for (int made = 7; made >= 0; --made) {
        const LinkSettings settings{0, (made & 1) != 0 ? to.framing : from.framing,
                                    (made & 2) != 0 ? to.baudRate : from.baudRate,
                                    (made & 4) != 0 ? to.parity : from.parity};
        if (std::find(tried.begin(), tried.end(), settings) != tried.end()) continue;
        tried.push_back(settings);
        if (DeviceAnswersAt(settings)) return true;
    }
    return false;
}

}  // namespace q8
