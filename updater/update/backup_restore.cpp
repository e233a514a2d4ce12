// A device's backup and its restore outside an update: the same reads and writes as the update's
// backup and second half, with the backup in a file instead of the journal.
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"

namespace q8 {

std::optional<DeviceBackup> UpdaterCore::BackUpDevice() {
    std::optional<DeviceBackup> backup;
    if (!state_.IsConnected) return backup;
    state_.SavedProtocol = state_.ActiveProtocol;
    state_.SavedParity = state_.Parity;
    state_.SavedBaudRateCode = state_.BaudRateCode;
    RunReportingFaults(log_, QStringLiteral("Failed to back up the device: "), [&] {
        if (!ToStandardProtocol()) return;
        view_.BeginUpdateStep(UpdateStep::Backup);
        // The identity and configuration read now, each read checked.
        const auto before = log_.LineCount();
        ReadDeviceConfig();
        for (int line = before; line < log_.LineCount(); ++line) {
            const QString& text = log_.LineAt(line).description;
            if (text.startsWith(QStringLiteral("Failed to get")) ||
                text.startsWith(QStringLiteral("Error in ReadDeviceConfig"))) {
                return;
            }
        }
        bool ok = false;
        ReadCalibrationTables(ok);
        if (!ok) return;

        DeviceBackup read;
        UpdateJournal& values = read.values;
        values.created = QDateTime::currentDateTime();
        values.deviceType = state_.DeviceType;
        values.serialNumber = state_.SerialNumber;
        values.address = state_.Address;
        values.protocol = state_.SavedProtocol;
        values.baudRateCode = state_.SavedBaudRateCode;
        values.parity = state_.SavedParity;
        values.angleOutputRange = state_.AngleOutputRange;
        values.angleOffsets = state_.AngleOffsets;
        values.damping = state_.Damping;
        values.directions = state_.Directions;
        values.calibrationTables = state_.CalibrationTables;
        read.version = Shown(ValueLabel::Version);
        read.product = Shown(ValueLabel::ProductID);
        read.calibrationStatus = Shown(ValueLabel::CalibrationStatus);
        backup = std::move(read);
    });
    // The link goes back to where it was whatever happened.
    if (state_.ActiveProtocol != state_.SavedProtocol) RestoreCommSettings();
    return backup;
}

void UpdaterCore::RestoreBackup(const DeviceBackup& backup) {
    lastUpdate_ = {};
    if (!state_.IsConnected) return;
    const UpdateJournal& values = backup.values;
    view_.ShowBusy(true);
    RunReportingFaults(log_, QStringLiteral("Failed to restore the backup: "), [&] {
        // The link the device has now is where a failed restore leaves it.
        state_.SavedProtocol = state_.ActiveProtocol;
        state_.SavedParity = state_.Parity;
        state_.SavedBaudRateCode = state_.BaudRateCode;
        if (!ToStandardProtocol()) return;
        state_.SavedAddress = values.address;
        state_.SavedSerialNumber = values.serialNumber;
        state_.SavedAngleOutputRange = values.angleOutputRange;
        state_.SavedAngleOffsets = values.angleOffsets;
        state_.SavedDamping = values.damping;
        state_.SavedDirections = values.directions;
        state_.CalibrationTables = values.calibrationTables;
        journal_ = values;  // what the read-back compares with; nothing on disk

        lastUpdate_.finished = true;
        view_.BeginUpdateStep(UpdateStep::Restore);
        bool ok = false;
        RestoreDeviceConfig(ok, static_cast<std::uint32_t>(state_.SerialNumber));
        lastUpdate_.restored = ok;
        if (!ok) return;
        LogActivity(QStringLiteral("Restored original parameters."));
        view_.BeginUpdateStep(UpdateStep::Reload);
        ReloadCalibrationTables(ok);
        lastUpdate_.reloaded = ok;
        ReadDeviceConfig();
        view_.BeginUpdateStep(UpdateStep::Verify);
        LogActivity(VerifyRestoredDevice());
        state_.SavedProtocol = values.protocol;
        state_.SavedParity = values.parity;
        state_.SavedBaudRateCode = values.baudRateCode;
    });
    journal_.reset();
    view_.BeginUpdateStep(UpdateStep::Comm);
    RestoreCommSettings();
    view_.ShowBusy(false);
}

}  // namespace q8
