// The connected device's identity: serial number, firmware version, product and type, whether
// this program's firmware is for it, and whether it already runs that release; and the
// configuration an update would lose.
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/device_identity.h"
#include "device/q8_device.h"

namespace q8 {

// The configuration an update would lose, in this order, up to the first read that fails; the
// values read before it stay.
void UpdaterCore::ReadConfigurationSnapshot() {
    Q8Device device(library_, state_.comport, state_.Address);
    const DeviceRead<DeviceConfiguration> read = device.ReadConfiguration();
    const DeviceConfiguration& c = read.value;
    const DeviceStep failed = read.ok() ? DeviceStep::None : read.result.step;
    if (failed != DeviceStep::ReadOutputRange) state_.AngleOutputRange = c.angleOutputRange;
    if (failed != DeviceStep::ReadOutputRange && failed != DeviceStep::ReadOffsets) {
        state_.AngleOffsets = c.angleOffsets;
    }
    if (failed == DeviceStep::None || failed == DeviceStep::ReadDirections) {
        state_.Damping = c.damping;
    }
    if (failed == DeviceStep::None) state_.Directions = c.directions;
    state_.ConfigurationRead = read.ok();
    if (read.ok()) return;
    const Q8StatusCode status = read.result.status;
    NoteFailure(status, failed);
    switch (failed) {
        case DeviceStep::ReadOutputRange:
            LogActivity(QStringLiteral("Failed to get angle output range: ") + StatusText(status));
            break;
        case DeviceStep::ReadOffsets:
            LogActivity(QStringLiteral("Failed to get angle offsets: ") + StatusText(status));
            break;
        case DeviceStep::ReadDamping:
            LogActivity(QStringLiteral("Failed to get damping: ") + StatusText(status));
            break;
        default:
            LogActivity(QStringLiteral("Failed to get all directions: ") + StatusText(status));
            break;
    }
}

void UpdaterCore::ReadDeviceConfig() {
    if (!state_.IsConnected) return;
    state_.ConfigurationRead = false;
    RunReportingFaults(log_, QStringLiteral("Error in ReadDeviceConfig: "), [&] {
        Q8Device device(library_, state_.comport, state_.Address);
        const DeviceRead<DeviceIdentity> identity = device.ReadIdentity();
        if (!identity.ok()) {
            NoteFailure(identity.result.status, identity.result.step);
            Show(ValueLabel::Version, QStringLiteral("NA"));
            LogActivity(QStringLiteral("Failed to get version and configuration data: ") +
                        StatusText(identity.result.status));
            return;
        }

        state_.SerialNumber = identity.value.serialNumber;
        Show(ValueLabel::SerialNo, QString::number(state_.SerialNumber));
        Show(ValueLabel::Version, identity.value.version);
        Show(ValueLabel::ProductID, identity.value.product);
        Show(ValueLabel::DeviceType, QString::number(state_.DeviceType));
        Show(ValueLabel::CalibrationStatus,
             CalibrationStatusText(identity.value.calibrationStatus));

        const bool supported = state_.DeviceType == SupportedDeviceType(identity_);
        Enable(Command::UpdateFirmware, supported);
        if (supported && Shown(ValueLabel::Version) == CarriedFirmwareVersion(identity_)) {
            LogActivity(QStringLiteral("Firmware is up to date for serial number ") +
                        Shown(ValueLabel::SerialNo) + QStringLiteral(" on address ") +
                        QString::number(state_.Address) + QStringLiteral("."));
        } else {
            LogActivity(QStringLiteral("Ready to update firmware."));
        }
        ReadConfigurationSnapshot();
    });
}

}  // namespace q8
