// The first half of a firmware update: saving the link settings and what the update must put
// back, the backup of the calibration tables (kept on disk in the update journal), the flash
// steps and the transfer, the reset, and the reconnect at the settings of a freshly updated
// device. The second half runs once the device answers again (FinishUpdate).
#include "core/durable_file.h"
#include "update/built_in_image.h"
#include "update/journal_match.h"
#include "update/update_procedure.h"

namespace q8 {

void UpdateProcedure::RunFirstHalf(const QString& image, const ImagePolicy& policy) {
    imageName_ = image.isEmpty() ? QStringLiteral("DEFAULT") : image;
    host_.ShowBusy(true);
    report_ = {};
    // The link it was reached at: where every way out before the erase returns it.
    saved_ = {};
    saved_.link = connection_.Link();
    tablesRead_ = false;
    stopOutcome_.clear();
    Guard(QStringLiteral("Failed to perform download: "), [&] {
        Log(QStringLiteral("Begin update process..."));
        if (!MayBeginUpdate()) return;
        // The image is read and checked before the device is touched: a file that cannot be
        // read, is damaged or is not for this device stops the update with nothing changed,
        // not even the link.
        if (!ImagePassesGate(policy)) {
            host_.OfferUpdateCommand(false);
            return;
        }
        // From the first change of its link on, the device is not where its own master (or a
        // resume) looks for it: the journal says where it was before anything changes.
        if (LinkWillChange() && !WriteLinkJournal()) return;
        if (!ToStandardProtocol()) {
            host_.OfferUpdateCommand(true);
            return;
        }
        SaveUpdateValues();
        if (connection_.Connected()) RunFirstHalfSteps();
    });
    // Until the erase the device holds everything it had: it goes back to the framing, rate
    // and parity it was reached at, so that its own master finds it again.
    if (!report_.erased) EndUntouched(PutLinkBack());
    flashErased_ = false;
    host_.ShowBusy(false);
    // A journal that now holds the only good copy is said at once, and offered for a restore.
    if (report_.erased && !host_.SecondHalfPending()) KeepJournalForRestore();
}

bool UpdateProcedure::MayBeginUpdate() {
    const DeviceIdentity& identity = connection_.Identity();
    // An earlier update of this device that did not finish: its journal may hold the only good
    // copy of the tables, and a new backup would save what the device holds now.
    const std::vector<StoredJournal> pending =
        JournalsOfDevice(UnfinishedJournals(JournalFolder(), nullptr, Files()), identity.deviceType,
                         identity.serialNumber, connection_.Address());
    if (!pending.empty()) {
        Log(QStringLiteral("An earlier update of this device did not finish; its "
                           "calibration backup is ") +
            pending.front().path + QStringLiteral(". Restore it before a new update."));
        return false;
    }
    // Nothing is touched on the strength of values never read.
    if (!connection_.Record().complete) {
        Log(
            QStringLiteral("The device's identity and configuration were not read "
                           "whole: the update stops with the device untouched."));
        return false;
    }
    return true;
}

bool UpdateProcedure::LinkWillChange() const {
    // The factory commands need the Standard protocol without parity; the fast transfer
    // changes the rate.
    const LinkSettings& link = connection_.Link();
    return link.framing != Framing::Standard || link.parity != Parity::None ||
           fastestTransferRate_.has_value();
}

void UpdateProcedure::SaveUpdateValues() {
    const LinkSettings link = saved_.link;
    saved_ = connection_.Record();
    saved_.link = link;
    saved_.link.address = connection_.Address();
    tablesRead_ = false;
}

void UpdateProcedure::RunFirstHalfSteps() {
    // Fast transfer (opt-in): from here to the reset at the fastest rate the line carries;
    // until the erase starts, every way out puts the device's own rate back.
    transferBaudCode_ = -1;
    if (!RaiseRateForTransfer()) return;
    BackUpAndRewrite();
    if (!report_.erased) PutBackTransferRate();
}

void UpdateProcedure::BackUpAndRewrite() {
    bool ok = false;
    if (!BeginStep(UpdateStep::Backup)) {
        Log(QStringLiteral("Update stopped before the calibration backup."));
        return;
    }
    ReadCalibrationTables(ok);
    if (!ok) return;
    // Only a record that two reads agree on is journaled and written back.
    ConfirmBackup(ok);
    if (!ok) {
        stopOutcome_ = lastLine_;
        return;
    }
    WriteUpdateJournal(ok);
    if (!ok) return;
    // Until the erase the device holds everything: a stop leaves it as it was.
    const auto stopped = [&] {
        Log(QStringLiteral("Update stopped before the flash was erased."));
        stopOutcome_ = lastLine_;
    };
    if (!BeginStep(UpdateStep::Enable)) return stopped();
    report_.flashTouched = true;
    EnableFlashCommands(ok);
    if (!ok) {
        // Nothing was changed in the device (EndUntouched).
        stopOutcome_ = lastLine_;
        return;
    }
    if (!BeginStep(UpdateStep::Erase)) return stopped();
    RewriteFlash();
}

// Erase, transfer, reset and reconnect: from the erase until the image is written the device
// has no firmware, and only the journal holds its configuration and tables.
void UpdateProcedure::RewriteFlash() {
    bool ok = false;
    report_.erased = true;
    EraseFlashMemory(ok);
    if (!ok) return;
    BeginStep(UpdateStep::Download);
    DownloadFirmware(ok);
    if (!ok) return;
    flashErased_ = false;
    BeginStep(UpdateStep::Reset);
    ReinitializeDevice(ok);
    if (!ok) return;
    report_.deviceReset = true;
    BeginStep(UpdateStep::Reconnect);
    ReconnectAfterReset();
}

void UpdateProcedure::ReconnectAfterReset() {
    // A freshly updated device answers at its restart link, in the framing the link has now. It
    // listens without parity, even when the change to none before the update was refused.
    LinkSettings fresh = kRestartLink;
    fresh.framing = connection_.Link().framing;
    connection_.SetLink(fresh);
    // The new firmware starts without the device's own serial number.
    connection_.SetSerialNumber(kFreshDeviceSerialNumber);
    ProbeAt(fresh);
    Log(QStringLiteral("Device reset."));
    Log(QStringLiteral("Reloading calibration tables... Please wait."));
    // Fast transfer (opt-in): the fresh device at 9600 goes to the fastest rate the line
    // carries for the second half, here or, when it answers only later, as the second half
    // begins; the end puts the device's own rate back.
    freshRaisePending_ = fastestTransferRate_.has_value();
    if (connection_.Connected()) RaiseFreshDevice();
    // The second half waits until the device is connected again.
    host_.SetSecondHalfPending(true);
}

}  // namespace q8
