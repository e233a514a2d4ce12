// The second half of a firmware update, once the device answers on its new firmware: the address,
// serial number and configuration written back, the nine tables reloaded, everything read back
// and compared with the journal's record, and the link returned to the operator's settings. A
// pass that does not read back equal is made again (a device may refuse a write or acknowledge
// one and drop it); the journal is marked finished only when the device holds its record and
// answers at its own settings again. Otherwise it stays unfinished for a later restore.
#include "core/code_texts.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

constexpr int kWriteBackPasses = 3;

}  // namespace

bool UpdateProcedure::WriteBackAndVerify(std::uint32_t& serialNumberNow, bool firstPass) {
    if (!firstPass) {
        Log(QStringLiteral("Writing the configuration and calibration tables again."));
    }
    BeginStep(UpdateStep::Restore);
    bool restored = false;
    RestoreDeviceConfig(restored, serialNumberNow);
    report_.restored = restored;
    if (!restored) return false;
    Log(QStringLiteral("Restored original parameters."));

    BeginStep(UpdateStep::Reload);
    bool reloaded = false;
    ReloadCalibrationTables(reloaded);
    report_.reloaded = reloaded;
    if (reloaded) {
        Log(QStringLiteral("Firmware download completed successfully."));
        host_.OfferUpdateCommand(false);
    }
    ReadDeviceConfig();
    // The read-back needs the Standard protocol of the factory commands: before the link goes
    // back to the operator's settings.
    BeginStep(UpdateStep::Verify);
    VerifyRestoredDevice();
    if (report_.verification == UpdateReport::Verification::Verified) return true;
    Log(report_.verificationText);
    return false;
}

void UpdateProcedure::FindDeviceForWriteBack(std::uint32_t& serialNumberNow) {
    for (const std::uint8_t address : {connection_.Address(), saved_.link.address}) {
        const DeviceRead<DeviceIdentity> identity =
            Q8Device(connection_.Library(), connection_.Port(), address).ReadIdentity();
        if (!identity.ok()) continue;
        connection_.SetAddress(address);
        serialNumberNow = static_cast<std::uint32_t>(identity.value.serialNumber);
        return;
    }
}

void UpdateProcedure::FinishUpdate() {
    report_.finished = true;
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
    auto serialNumberNow = static_cast<std::uint32_t>(connection_.Identity().serialNumber);
    bool verified = false;
    for (int pass = 0; pass < kWriteBackPasses && !verified; ++pass) {
        if (pass > 0) FindDeviceForWriteBack(serialNumberNow);
        verified = WriteBackAndVerify(serialNumberNow, pass == 0);
    }
    if (!report_.restored) {
        // The device answers as a freshly updated one: the journal restores it from there.
        KeepJournalForRestore();
        return;
    }

    BeginStep(UpdateStep::Comm);
    report_.linkRestored = PutLinkBack() && DeviceAnswersOnItsLink();
    if (!report_.linkRestored) {
        Log(QStringLiteral("The device could not be returned to ") +
            ProtocolText(static_cast<std::int16_t>(Code(saved_.link.framing))) +
            QStringLiteral(", ") + BaudRateMenuCaption(Code(saved_.link.baudRate)) +
            QStringLiteral(", ") + ParityText(Code(saved_.link.parity)) + QStringLiteral("."));
    }
    if (verified && report_.linkRestored) {
        Log(QStringLiteral("Update completed successfully."));
        Log(report_.verificationText);
        // A journal that could not be marked stays unfinished on disk: the report says so, and
        // the front end does not call the update done.
        report_.journalFinished =
            MarkJournal(UpdateJournal::Stage::Finished,
                        QStringLiteral("Update completed successfully."), report_.verificationText);
        return;
    }
    KeepJournalForRestore();
}

}  // namespace q8
