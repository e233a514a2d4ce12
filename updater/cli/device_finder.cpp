/*
 * Finds the link a command's device answers at by trying candidates in turn and stopping at the
 * first that connects. PointCoreAt writes each candidate into the core's own settings and
 * ConnectStep then runs over them, so FindDevice saves those settings first and puts them back
 * before it moves on to a wider try. Search leaves its result in search_, which SearchSummary
 * reads later, and linksRead_ carries from FindDevice to RememberFoundLink.
 */
#include "cli/device_finder.h"

#include <QStringList>

#include "cli/commands.h"
#include "cli/interrupts.h"
#include "device/port_access.h"

namespace q8::cli {

namespace {

// Ports 1 to 254 are searched as one port; 0 and 255 fall outside and get the plain connection
// step, even with allSettings_ set.
constexpr int kLastOnePort = 254;

// The link the connected core's device answers at.
LinkCodes LinkOfCore(const UpdaterCore& core) {
    const CoreLink state = LinkOf(core);
    return {state.Address, state.ActiveProtocol, state.BaudRateCode, state.Parity};
}

// One such finding is enough. With no findings at all the answer is false, so FindDevice goes on
// to the search.
bool PortUnusable(const UpdaterCore& core) {
    for (const PortFinding& f : core.PortFindings()) {
        if (f.verdict == PortVerdict::Busy || f.verdict == PortVerdict::NoPermission ||
            f.verdict == PortVerdict::NotUsable) {
            return true;
        }
    }
    return false;
}

}  // namespace

ScanChoice SaveScanChoice(const UpdaterCore& core) {
    ScanChoice choice;
    const CoreLink link = LinkOf(core);
    choice.baudRateCode = link.BaudRateCode;
    choice.protocol = link.ActiveProtocol;
    choice.parity = link.Parity;
    choice.address = core.Address();
    choice.allAddresses = core.ScanAllAddress();
    choice.specificAddress = core.ScanSpecificAddress();
    for (int i = 0; i < kScanOptionCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        choice.protocols[at] = core.ScanProtocol(i);
        choice.rates[at] = core.ScanBaudRate(i);
        choice.parities[at] = core.ScanParity(i);
    }
    return choice;
}

// The address text PointCoreAt edits has no field in ScanChoice, so it stays as the tried link
// left it.
void RestoreScanChoice(UpdaterCore& core, const ScanChoice& choice) {
    core.LookFirstAt(choice.baudRateCode, choice.protocol, choice.parity);
    core.SetAddress(choice.address);
    core.SetScanAllAddress(choice.allAddresses);
    core.SetScanSpecificAddress(choice.specificAddress);
    for (int i = 0; i < kScanOptionCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        core.SetScanProtocol(i, choice.protocols[at]);
        core.SetScanBaudRate(i, choice.rates[at]);
        core.SetScanParity(i, choice.parities[at]);
    }
    core.SetOkToScan(false);
}

void PointCoreAt(UpdaterCore& core, const LinkCodes& link) {
    core.LookFirstAt(link.baudCode, link.protocol, link.parity);
    // Leaves one option on in each list: baud code 2 turns rate 2 on and the others off. A code
    // outside 0 to kScanOptionCount - 1 would leave its whole list off.
    for (int i = 0; i < kScanOptionCount; ++i) {
        core.SetScanProtocol(i, i == link.protocol);
        core.SetScanBaudRate(i, i == link.baudCode);
        core.SetScanParity(i, i == link.parity);
    }
    core.SetAddress(link.address);
    core.SetScanSpecificAddress(true);
    core.SetScanAllAddress(false);
    core.EditAddressText(QString::number(link.address));
    core.SetOkToScan(false);
}

bool CommandSession::Search() {
    UpdaterCore& core = *core_;
    PortSearch result =
        SearchPort(core.Library(), core.comport(), searchChoice_, [] { return !Interrupted(); });
    const bool found = result.outcome == PortSearch::Outcome::Found;
    if (found) {
        if (!result.text.isEmpty()) TerminalView::Error(QStringLiteral("q8ctl: ") + result.text);
        PointCoreAt(core, result.link);
    }
    // Kept on failure too, since SearchSummary needs the text then. The move comes after the last
    // use of result, which is why found was taken beforehand.
    search_ = std::move(result);
    return found && ConnectStep();
}

bool CommandSession::FindDevice() {
    UpdaterCore& core = *core_;
    const int comport = core.comport();
    const bool onePort = comport >= 1 && comport <= kLastOnePort;
    if (onePort && allSettings_) return Search();
    if (!onePort || linkGiven_) return ConnectStep();
    // Must be taken before the first PointCoreAt, which overwrites these values.
    const ScanChoice stored = SaveScanChoice(core);
    // Set even when no link turns out to be remembered for this port; RememberFoundLink passes it
    // on.
    linksRead_ = true;
    if (const auto remembered = RememberedLinkOf(PortDevicePath(core.comport()))) {
        PointCoreAt(core, *remembered);
        if (ConnectStep()) return true;
        if (Interrupted()) return false;
        RestoreScanChoice(core, stored);  // no longer there: the usual search from here
    }
    if (ConnectStep()) return true;
    // A port that cannot be used (busy, no permission) is said as it is, not searched.
    if (Interrupted() || PortUnusable(core)) return false;
    const bool found = Search();
    if (!found) RestoreScanChoice(core, stored);  // what was tried is told as today, and more
    return found;
}

std::optional<QString> CommandSession::SearchSummary() const {
    if (!search_ || search_->outcome == PortSearch::Outcome::Found ||
        search_->outcome == PortSearch::Outcome::Stopped) {
        return std::nullopt;
    }
    return search_->text;
}

void CommandSession::RememberFoundLink() {
    const UpdaterCore& core = *core_;
    if (!core.IsConnected()) return;
    RememberLinkOf(PortDevicePath(core.comport()), LinkOfCore(core), linksRead_);
}

}  // namespace q8::cli
