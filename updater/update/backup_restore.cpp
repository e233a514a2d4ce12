// A device's backup and its restore outside an update: the same reads and writes as the update's
// backup and second half, with the backup in a file instead of the journal. A backup that must
// change the device's link journals the link first, as an update does, and closes that journal
// once the link is back.
#include "update/update_procedure.h"

namespace q8 {

namespace {

// The factory commands need the Standard protocol without parity.
bool FramingWillChange(const LinkSettings& link) {
    return link.framing != Framing::Standard || link.parity != Parity::None;
}

}  // namespace

std::optional<DeviceBackup> UpdateProcedure::BackUp() {
    std::optional<DeviceBackup> backup;
    report_ = {};
    if (!connection_.Connected()) return backup;
    const LinkSettings link = connection_.Link();
    saved_ = {};
    saved_.link = link;
    tablesRead_ = false;
    stopOutcome_.clear();
    Guard(QStringLiteral("Failed to back up the device: "), [&] {
        // From the first change of its link on, the device is not where its own master (or a
        // resume) looks for it: the journal says where it was before anything changes.
        if (FramingWillChange(link)) {
            if (!connection_.Record().complete) ReadDeviceConfig();
            if (!connection_.Record().complete || !WriteLinkJournal()) return;
        }
        if (!ToStandardProtocol()) return;
        BeginStep(UpdateStep::Backup);
        // The identity and configuration read now, each read checked.
        ReadDeviceConfig();
        if (!connection_.Record().complete) return;
        SaveUpdateValues();
        bool ok = false;
        ReadCalibrationTables(ok);
        if (!ok) return;
        // Only a record that two reads agree on is saved.
        ConfirmBackup(ok);
        if (!ok) return;

        DeviceBackup read;
        read.created = QDateTime::currentDateTime();
        read.record = RecordOfUpdate();
        if (!read.record.complete) return;
        backup = std::move(read);
        stopOutcome_ = QStringLiteral("The device was backed up.");
    });
    // The link goes back to where it was whatever happened; the journal of its change is then
    // closed, or kept for a resume when the link could not be put back.
    report_.linkRestored = PutLinkBack();
    EndUntouched(report_.linkRestored);
    return backup;
}

void UpdateProcedure::RestoreBackup(const DeviceBackup& backup) {
    report_ = {};
    if (!connection_.Connected()) return;
    const DeviceRecord& values = backup.record;
    host_.ShowBusy(true);
    // The link the device has now is where a failed restore leaves it.
    LinkSettings linkNow = connection_.Link();
    linkNow.address = values.link.address;
    saved_.link = linkNow;
    Guard(QStringLiteral("Failed to restore the backup: "), [&] {
        if (!ToStandardProtocol()) return;
        TakeRecord(values);
        // The link goes back to the backup's settings at the end, not to those of now.
        saved_.link = linkNow;
        UpdateJournal compared;
        compared.record = values;
        journal_ = compared;  // what the read-back compares with; nothing on disk

        report_.finished = true;
        BeginStep(UpdateStep::Restore);
        bool ok = false;
        auto serialNumberNow = static_cast<std::uint32_t>(connection_.Identity().serialNumber);
        RestoreDeviceConfig(ok, serialNumberNow);
        report_.restored = ok;
        if (!ok) return;
        Log(QStringLiteral("Restored original parameters."));
        BeginStep(UpdateStep::Reload);
        ReloadCalibrationTables(ok);
        report_.reloaded = ok;
        ReadDeviceConfig();
        BeginStep(UpdateStep::Verify);
        Log(VerifyRestoredDevice());
        saved_.link = values.link;
    });
    journal_.reset();
    BeginStep(UpdateStep::Comm);
    ReturnLinkTo(saved_.link);
    if (!LinkIsBack()) ReturnLinkTo(saved_.link);
    report_.linkRestored = LinkIsBack() && DeviceAnswersOnItsLink();
    host_.ShowBusy(false);
}

}  // namespace q8
