// The refresh timer's tick: all device work of the program runs from here. Menu commands and the
// update button only raise request flags; the tick looks for a device while none is connected,
// otherwise carries out the requests, reads the live values and runs the halves of an update.
#include "core/updater_core.h"
#include "device/device_identity.h"

namespace q8 {

namespace {

constexpr int kSearchingInterval = 1000;

}  // namespace

void UpdaterCore::RefreshTimer_Timer() {
    ticks_.TickStarted();
    ProcessPendingMessages();
    if (state_.Paused) return;

    // Inside a running connection step this only refreshes the Configure Device menu.
    if (!connection_.Connected() || state_.OkToScan) {
        state_.OkToScan = false;
        ScanForDevice();
        return;
    }

    // The settings requests are cleared before they run: a failure is not retried.
    if (state_.PendingModbusSwitch) {
        state_.PendingModbusSwitch = false;
        SwitchToModbusProtocol(Code(connection_.Link().baudRate));
    }
    if (state_.PendingStandardSwitch) {
        state_.PendingStandardSwitch = false;
        SwitchToStandardProtocol();
    }
    if (state_.PendingAddressChange) {
        state_.PendingAddressChange = false;
        ApplyNewAddress();
    }
    // The device panel's requests wait while an update holds the device.
    if (!UpdateHoldsDevice()) {
        if (state_.PendingDeviceDetails) {
            state_.PendingDeviceDetails = false;
            ReadDeviceDetails();
        }
        if (state_.PendingRestoreOffer) {
            state_.PendingRestoreOffer = false;
            OfferRestoreAgain();
        }
    }

    bool ok = false;
    UpdateReadout(ok);
    if (!ok) {
        connection_.SetConnected(false);
        refreshTimer_.setInterval(kSearchingInterval);
    }

    // The update's two halves clear their flags after they ran.
    if (state_.PendingRestoreAfterUpdate) {
        // Cleared first: a restore the second half offers when it fails sets it again.
        state_.PendingRestoreAfterUpdate = false;
        procedure_.FinishUpdate();
        RequestDeviceDetails();
        view_.ShowDeviceDetails();
        EndRecordIfOver();
    }
    if (state_.PendingFirmwareUpdate) {
        PerformFirmwareUpdate();
        state_.PendingFirmwareUpdate = false;
    }
}

void UpdaterCore::RestoreCommSettings(const LinkSettings& saved) {
    // Each operation logs its own outcome.
    if (saved.framing == Framing::Modbus) {
        SwitchToModbusProtocol(Code(saved.baudRate));
    } else if (connection_.Link().baudRate != saved.baudRate) {
        ChangeBaudRate(Code(saved.baudRate));
    }
    if (connection_.Link().parity != saved.parity) ChangeParity(Code(saved.parity));
}

}  // namespace q8
