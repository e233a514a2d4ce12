// The connected device's identity (serial number, version, product, type) and the configuration
// an update would lose, read again through the connection and shown.
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/device_identity.h"
#include "device/device_reading.h"

namespace q8 {

void UpdaterCore::ReadDeviceConfig() {
    if (!connection_.Connected()) return;
    DeviceReadingHooks hooks;
    hooks.log = [this](const QString& line) { LogActivity(line); };
    hooks.show = [this](bool identityRead) { ShowDeviceIdentity(identityRead); };
    // A read of the connection's during an update belongs to the update's report (a front
    // end's exit code comes from it).
    hooks.noteFailure = [this](const DeviceResult& failed) { procedure_.NoteFailure(failed); };
    RunReportingFaults(log_, DeviceReadingFaultPrefix(),
                       [&] { ReadDeviceThrough(connection_, identity_, hooks); });
    RequestDeviceDetails();
    view_.ShowDeviceDetails();
}

void UpdaterCore::ShowDeviceIdentity(bool identityRead) {
    if (!identityRead) {
        Show(ValueLabel::Version, QStringLiteral("NA"));
        return;
    }
    const DeviceIdentity& device = connection_.Identity();
    Show(ValueLabel::SerialNo, QString::number(device.serialNumber));
    Show(ValueLabel::Version, device.version);
    Show(ValueLabel::ProductID, device.product);
    state_.ProductShown = device.product != QLatin1String("-");
    Show(ValueLabel::DeviceType, QString::number(device.deviceType));
    Show(ValueLabel::CalibrationStatus, CalibrationStatusText(device.calibrationStatus));
    Enable(Command::UpdateFirmware, device.deviceType == SupportedDeviceType(identity_));
}

}  // namespace q8
