// The window's device panel as the core sees it: whether it is open, the span of its trend, and
// the one read it adds. The panel shows what the connection holds; the multi-drop delay is the
// only value it needs that the connection does not read on its own, and the next tick reads it
// once after each connection, link change and update while the panel is open. The restore
// button asks the tick for the offer the connection makes.
#include <algorithm>
#include <exception>

#include "core/updater_core.h"
#include "device/port_display_name.h"
#include "update/journal_lock.h"
#include "update/journal_match.h"

namespace q8 {

void UpdaterCore::SetDevicePanel(bool open) {
    state_.DevicePanel = open;
    if (open && connection_.MultiDropDelayRead().state == MultiDropDelay::State::NotRead) {
        RequestDeviceDetails();
    }
}

void UpdaterCore::SetTrendMinutes(std::int32_t minutes) {
    state_.TrendMinutes = std::clamp(minutes, kFewestTrendMinutes, kMostTrendMinutes);
}

void UpdaterCore::RequestDeviceDetails() {
    if (state_.DevicePanel && connection_.Connected()) state_.PendingDeviceDetails = true;
}

QString UpdaterCore::ConnectedPortName() const {
    return PortDisplayName(connection_.Port());
}

bool UpdaterCore::UpdateHoldsDevice() const {
    return state_.PendingFirmwareUpdate || state_.PendingRestoreAfterUpdate ||
           procedure_.JournalInUse();
}

void UpdaterCore::ReadDeviceDetails() {
    try {
        connection_.ReadMultiDropDelay();
    } catch (const std::exception&) {
        // A library without the factory command: the panel shows the delay as not read.
    }
    view_.ShowDeviceDetails();
}

std::optional<QString> UpdaterCore::UnfinishedJournalOfDevice() const {
    if (!connection_.Connected()) return std::nullopt;
    const std::vector<StoredJournal> mine = JournalsOfDevice(
        UnfinishedJournals(JournalFolder(), nullptr, files_), connection_.Identity().deviceType,
        connection_.Identity().serialNumber, connection_.Address());
    for (const StoredJournal& stored : mine) {
        if (!JournalLock::HeldElsewhere(stored.path)) return stored.path;
    }
    return std::nullopt;
}

void UpdaterCore::RequestRestoreOffer() {
    if (connection_.Connected()) state_.PendingRestoreOffer = true;
}

void UpdaterCore::OfferRestoreAgain() {
    if (const auto path = UnfinishedJournalOfDevice()) declinedJournals_.removeAll(*path);
    OfferJournalResume();
    view_.ShowDeviceDetails();
}

}  // namespace q8
