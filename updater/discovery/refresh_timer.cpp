// The refresh timer's tick: all device work of the program runs from here. Menu commands and the
// update button only raise request flags; the tick looks for a device while none is connected,
// otherwise carries out the requests, reads the live values and runs the halves of an update.
#include "core/updater_core.h"
#include "discovery/device_identity.h"

namespace q8 {

namespace {

constexpr int kSearchingInterval = 1000;
constexpr std::int32_t kModbus = 1;

}  // namespace

void UpdaterCore::RefreshTimer_Timer() {
    ticks_.TickStarted();
    ProcessPendingMessages();
    if (state_.Paused) return;

    // Inside a running connection step this only refreshes the Configure Device menu.
    if (!state_.IsConnected || state_.OkToScan) {
        state_.OkToScan = false;
        ScanForDevice();
        return;
    }

    // The settings requests are cleared before they run: a failure is not retried.
    if (state_.PendingModbusSwitch) {
        state_.PendingModbusSwitch = false;
        SwitchToModbusProtocol(state_.BaudRateCode);
    }
    if (state_.PendingStandardSwitch) {
        state_.PendingStandardSwitch = false;
        SwitchToStandardProtocol();
    }
    if (state_.PendingAddressChange) {
        state_.PendingAddressChange = false;
        ApplyNewAddress();
    }

    bool ok = false;
    UpdateReadout(ok);
    if (!ok) {
        state_.IsConnected = false;
        refreshTimer_.setInterval(kSearchingInterval);
    }

    // The update's two halves clear their flags after they ran.
    if (state_.PendingRestoreAfterUpdate) {
        FinishUpdate();
        state_.PendingRestoreAfterUpdate = false;
    }
    if (state_.PendingFirmwareUpdate) {
        PerformFirmwareUpdate();
        state_.PendingFirmwareUpdate = false;
    }
}

void UpdaterCore::FinishUpdate() {
    // Fast transfer (opt-in): a restarted device that answered only after the reconnect.
    RaiseFreshDevice();
    lastUpdate_.finished = true;
    view_.BeginUpdateStep(UpdateStep::Restore);
    bool restored = false;
    RestoreDeviceConfig(restored);
    lastUpdate_.restored = restored;
    if (!restored) {
        // The device may still lack its configuration and tables: the journal stays open, and
        // is offered again when the device is next connected.
        if (journal_) {
            LogActivity(QStringLiteral("The calibration backup is kept for a later restore: ") +
                        state_.UpdateJournalPath);
            journal_.reset();
        }
        return;
    }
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
    const QString verification = VerifyRestoredDevice();
    view_.BeginUpdateStep(UpdateStep::Comm);
    RestoreCommSettings();
    LogActivity(QStringLiteral("Update completed successfully."));
    LogActivity(verification);
    MarkJournal(UpdateJournal::Stage::Finished,
                reloaded ? QStringLiteral("Update completed successfully.")
                         : QStringLiteral("Update completed; calibration tables not all reloaded."),
                verification);
}

void UpdaterCore::RestoreCommSettings() {
    // Each operation logs its own outcome.
    if (state_.SavedProtocol == kModbus) {
        SwitchToModbusProtocol(state_.SavedBaudRateCode);
    } else if (state_.BaudRateCode != state_.SavedBaudRateCode) {
        ChangeBaudRate(state_.SavedBaudRateCode);
    }
    if (state_.Parity != state_.SavedParity) ChangeParity(state_.SavedParity);
}

}  // namespace q8
