// The first half of a firmware update: saving the link settings and what the update must put
// back, the backup of the calibration tables (kept on disk in the update journal), the flash
// steps and the transfer, the reset, and the reconnect at the settings of a freshly updated
// device. The second half runs on a later tick (FinishUpdate).
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "update/journal_match.h"

namespace q8 {

namespace {

constexpr std::int32_t kStandardFraming = 0;
constexpr std::int32_t kFramingWithoutParity = 0;
constexpr int kLinkChangeAttempts = 2;
// A freshly updated device answers here.
constexpr std::int32_t kFreshBaudCode = 4;  // 9600 bit/s

}  // namespace

void UpdaterCore::PerformFirmwareUpdate() {
    Enable(Command::UpdateFirmware, false);
    view_.ShowBusy(true);
    lastUpdate_ = {};
    RunReportingFaults(log_, QStringLiteral("Failed to perform download: "), [&] {
        LogActivity(QStringLiteral("Begin update process..."));
        state_.SavedProtocol = state_.ActiveProtocol;
        state_.SavedParity = state_.Parity;
        state_.SavedBaudRateCode = state_.BaudRateCode;
        if (!MayBeginUpdate()) return;
        if (!ToStandardProtocol()) {
            Enable(Command::UpdateFirmware, true);
            return;
        }
        SaveUpdateValues();
        if (state_.IsConnected) RunFirstHalfSteps();
    });
    // Until the erase the device holds everything it had: it goes back to the framing, rate
    // and parity it was reached at, so that its own master finds it again.
    if (!lastUpdate_.erased) PutLinkBack();
    if (!lastUpdate_.erased) journalLock_.reset();
    state_.FlashErased = false;
    view_.ShowBusy(false);
    // A journal that now holds the only good copy is said at once, and offered for a restore.
    if (lastUpdate_.erased && !state_.PendingRestoreAfterUpdate) KeepJournalForRestore();
}

bool UpdaterCore::MayBeginUpdate() {
    // An earlier update of this device that did not finish: its journal may hold the only good
    // copy of the tables, and a new backup would save what the device holds now.
    const std::vector<StoredJournal> pending =
        JournalsOfDevice(UnfinishedJournals(JournalFolder(), nullptr, files_), state_.DeviceType,
                         state_.SerialNumber, state_.Address);
    if (!pending.empty()) {
        LogActivity(QStringLiteral("An earlier update of this device did not finish; its "
                                   "calibration backup is ") +
                    pending.front().path + QStringLiteral(". Restore it before a new update."));
        return false;
    }
    // Nothing is touched on the strength of values never read.
    if (!state_.ConfigurationRead || state_.DeviceType == 0) {
        LogActivity(
            QStringLiteral("The device's identity and configuration were not read "
                           "whole: the update stops with the device untouched."));
        return false;
    }
    return true;
}

bool UpdaterCore::LinkIsBack() const {
    return state_.ActiveProtocol == state_.SavedProtocol &&
           state_.BaudRateCode == state_.SavedBaudRateCode && state_.Parity == state_.SavedParity;
}

bool UpdaterCore::PutLinkBack() {
    if (!state_.IsConnected || LinkIsBack()) return LinkIsBack();
    // Once more: a device may miss the first change after a restart. A change that went
    // unanswered may have been made: the next try starts from where the device is.
    const LinkSettings saved{state_.SavedProtocol, state_.SavedBaudRateCode, state_.SavedParity};
    for (int attempt = 0; attempt < kLinkChangeAttempts; ++attempt) {
        const LinkSettings before = CurrentLink();
        RestoreCommSettings();
        if (LinkIsBack() && DeviceAnswersOnItsLink()) return true;
        if (FindDeviceBetween(before, saved) && LinkIsBack()) return true;
    }
    return false;
}

bool UpdaterCore::ToStandardProtocol() {
    // The factory commands exist in the Standard protocol only.
    const LinkSettings before = CurrentLink();
    if (state_.ActiveProtocol != kStandardFraming) SwitchToStandardProtocol();
    // A switch that went unanswered may have been made, in part or whole.
    if (state_.ActiveProtocol != kStandardFraming || state_.Parity != kFramingWithoutParity) {
        FindDeviceBetween(before, {kStandardFraming, state_.BaudRateCode, kFramingWithoutParity});
        if (state_.ActiveProtocol != kStandardFraming) SwitchToStandardProtocol();
    }
    if (state_.ActiveProtocol == kStandardFraming) return true;
    LogActivity(QStringLiteral("Failed to set the communications to standard protocol."));
    return false;
}

void UpdaterCore::SaveUpdateValues() {
    state_.SavedAddress = state_.Address;
    state_.SavedSerialNumber = state_.SerialNumber;
    state_.SavedAngleOutputRange = state_.AngleOutputRange;
    state_.SavedAngleOffsets = state_.AngleOffsets;
    state_.SavedDamping = state_.Damping;
    state_.SavedDirections = state_.Directions;
}

void UpdaterCore::RunFirstHalfSteps() {
    // The image is read before the device is touched: a file that cannot be read, or is too
    // short to be an image, stops the update with the device as it is.
    QString imageError;
    if (!LoadFirmwareImage(imageError)) {
        lastUpdate_.imageUnreadable = true;
        LogActivity(QStringLiteral("Failed to update firmware: ") + imageError);
        return;
    }

    // Fast transfer (opt-in): from here to the reset at the fastest rate the line carries;
    // until the erase starts, every way out puts the device's own rate back.
    state_.TransferBaudCode = -1;
    if (!RaiseRateForTransfer()) return;
    BackUpAndRewrite();
    if (!lastUpdate_.erased) PutBackTransferRate();
}

void UpdaterCore::BackUpAndRewrite() {
    bool ok = false;
    if (!view_.BeginUpdateStep(UpdateStep::Backup)) {
        LogActivity(QStringLiteral("Update stopped before the calibration backup."));
        return;
    }
    ReadCalibrationTables(ok);
    if (!ok) return;
    WriteUpdateJournal(ok);
    if (!ok) return;
    // Until the erase the device holds everything: a stop leaves it as it was.
    const auto stopped = [&] {
        LogActivity(QStringLiteral("Update stopped before the flash was erased."));
        MarkJournal(UpdateJournal::Stage::Abandoned, log_.LineAt(log_.LineCount() - 1).description,
                    QString());
    };
    if (!view_.BeginUpdateStep(UpdateStep::Enable)) return stopped();
    lastUpdate_.flashTouched = true;
    EnableFlashCommands(ok);
    if (!ok) {
        // Nothing was changed in the device: the journal is not needed for a restore.
        MarkJournal(UpdateJournal::Stage::Abandoned, log_.LineAt(log_.LineCount() - 1).description,
                    QString());
        return;
    }
    if (!view_.BeginUpdateStep(UpdateStep::Erase)) return stopped();
    RewriteFlash();
}

// Erase, transfer, reset and reconnect: from the erase until the image is written the device
// has no firmware, and only the journal holds its configuration and tables.
void UpdaterCore::RewriteFlash() {
    bool ok = false;
    lastUpdate_.erased = true;
    EraseFlashMemory(ok);
    if (!ok) return;
    view_.BeginUpdateStep(UpdateStep::Download);
    DownloadFirmware(ok);
    if (!ok) return;
    state_.FlashErased = false;
    view_.BeginUpdateStep(UpdateStep::Reset);
    ReinitializeDevice(ok);
    if (!ok) return;
    lastUpdate_.deviceReset = true;
    view_.BeginUpdateStep(UpdateStep::Reconnect);
    ReconnectAfterReset();
}

void UpdaterCore::ReconnectAfterReset() {
    state_.BaudRateCode = kFreshBaudCode;
    state_.Address = kFreshDeviceAddress;
    // It listens without parity, even when the change to none before the update was refused.
    state_.Parity = kFramingWithoutParity;
    // The new firmware starts without the device's own serial number.
    state_.SerialNumber = kFreshDeviceSerialNumber;
    bool keepScanning = false;  // not looked at here
    state_.IsConnected = TestConnection(state_.comport, state_.Address, state_.BaudRateCode,
                                        state_.Parity, state_.ActiveProtocol, keepScanning);
    LogActivity(QStringLiteral("Device reset."));
    LogActivity(QStringLiteral("Reloading calibration tables... Please wait."));
    // Fast transfer (opt-in): the fresh device at 9600 goes to the fastest rate the line
    // carries for the second half, here or, when it answers only later, as the second half
    // begins; the end puts the device's own rate back.
    freshRaisePending_ = state_.FastTransfer;
    if (state_.IsConnected) RaiseFreshDevice();
    // The second half waits until the device is connected again.
    state_.PendingRestoreAfterUpdate = true;
}

}  // namespace q8
