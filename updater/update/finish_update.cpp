// The second half of a firmware update, once the device answers on its new firmware: the address,
// serial number and configuration written back, the nine tables reloaded, everything read back
// and compared with the journal's record, and the link returned to the operator's settings. A
// pass that does not read back equal is made again (a device may refuse a write or acknowledge
// one and drop it); the journal is marked finished only when the device holds its record and
// answers at its own settings again. Otherwise it stays unfinished for a later restore.
#include <array>

#include "core/code_texts.h"
#include "core/updater_core.h"
#include "device/q8_device.h"
#include "discovery/device_identity.h"

namespace q8 {

namespace {

constexpr int kWriteBackPasses = 3;
constexpr int kAnswerAttempts = 2;

}  // namespace

bool UpdaterCore::WriteBackAndVerify(std::uint32_t& serialNumberNow, bool firstPass) {
    if (!firstPass) {
        LogActivity(QStringLiteral("Writing the configuration and calibration tables again."));
    }
    view_.BeginUpdateStep(UpdateStep::Restore);
    bool restored = false;
    RestoreDeviceConfig(restored, serialNumberNow);
    lastUpdate_.restored = restored;
    if (!restored) return false;
    LogActivity(QStringLiteral("Restored original parameters."));

    view_.BeginUpdateStep(UpdateStep::Reload);
    bool reloaded = false;
    ReloadCalibrationTables(reloaded);
    lastUpdate_.reloaded = reloaded;
    if (reloaded) {
        LogActivity(QStringLiteral("Firmware download completed successfully."));
        Enable(Command::UpdateFirmware, state_.DeviceType == SupportedDeviceType(identity_));
    }
    ReadDeviceConfig();
    // The read-back needs the Standard protocol of the factory commands: before the link goes
    // back to the operator's settings.
    view_.BeginUpdateStep(UpdateStep::Verify);
    VerifyRestoredDevice();
    if (lastUpdate_.verification == UpdateReport::Verification::Verified) return true;
    LogActivity(lastUpdate_.verificationText);
    return false;
}

bool UpdaterCore::DeviceAnswersOnItsLink() {
    Q8Device device(library_, state_.comport, state_.Address);
    for (int attempt = 0; attempt < kAnswerAttempts; ++attempt) {
        if (device.Answers().ok()) return true;
    }
    return false;
}

void UpdaterCore::FindDeviceForWriteBack(std::uint32_t& serialNumberNow) {
    for (const std::uint8_t address : {state_.Address, state_.SavedAddress}) {
        const DeviceRead<DeviceIdentity> identity =
            Q8Device(library_, state_.comport, address).ReadIdentity();
        if (!identity.ok()) continue;
        state_.Address = address;
        serialNumberNow = static_cast<std::uint32_t>(identity.value.serialNumber);
        return;
    }
}

void UpdaterCore::FinishUpdate() {
    lastUpdate_.finished = true;
    // The factory commands exist in the Standard protocol only: a device restored again after
    // its link was put back is in the Modbus protocol.
    if (!ToStandardProtocol()) {
        KeepJournalForRestore();
        return;
    }
    // Fast transfer (opt-in): a restarted device that answered only after the reconnect.
    RaiseFreshDevice();
    // The address command names the device by the serial number it has now: 1 right after the
    // update, its own when a restore is made again.
    auto serialNumberNow = static_cast<std::uint32_t>(state_.SerialNumber);
    bool verified = false;
    for (int pass = 0; pass < kWriteBackPasses && !verified; ++pass) {
        if (pass > 0) FindDeviceForWriteBack(serialNumberNow);
        verified = WriteBackAndVerify(serialNumberNow, pass == 0);
    }
    if (!lastUpdate_.restored) {
        // The device answers as a freshly updated one: the journal restores it from there.
        KeepJournalForRestore();
        return;
    }

    view_.BeginUpdateStep(UpdateStep::Comm);
    lastUpdate_.linkRestored = PutLinkBack() && DeviceAnswersOnItsLink();
    if (!lastUpdate_.linkRestored) {
        LogActivity(QStringLiteral("The device could not be returned to ") +
                    ProtocolText(static_cast<std::int16_t>(state_.SavedProtocol)) +
                    QStringLiteral(", ") + BaudRateMenuCaption(state_.SavedBaudRateCode) +
                    QStringLiteral(", ") + ParityText(state_.SavedParity) + QStringLiteral("."));
    }
    if (verified && lastUpdate_.linkRestored) {
        LogActivity(QStringLiteral("Update completed successfully."));
        LogActivity(lastUpdate_.verificationText);
        MarkJournal(UpdateJournal::Stage::Finished,
                    QStringLiteral("Update completed successfully."), lastUpdate_.verificationText);
        lastUpdate_.journalFinished = true;
        return;
    }
    KeepJournalForRestore();
}

void UpdaterCore::KeepJournalForRestore() {
    const QString path = state_.UpdateJournalPath;
    journal_.reset();
    journalLock_.reset();
    state_.UpdateJournalPath.clear();
    if (path.isEmpty()) return;
    LogActivity(QStringLiteral("The update did not finish: the calibration backup ") + path +
                QStringLiteral(" holds the device's configuration and calibration tables and is "
                               "kept for a restore."));
    // Asked now, not only at the next connection.
    declinedJournals_.removeAll(path);
    OfferJournalResume();
}

}  // namespace q8
