// A device's backup and its restore outside an update: the same reads and writes as the update's
// backup and second half, with the backup in a file instead of the journal.
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"

namespace q8 {

std::optional<DeviceBackup> UpdaterCore::BackUpDevice() {
    std::optional<DeviceBackup> backup;
    lastUpdate_ = {};
    if (!state_.IsConnected) return backup;
    state_.SavedProtocol = state_.ActiveProtocol;
    state_.SavedParity = state_.Parity;
    state_.SavedBaudRateCode = state_.BaudRateCode;
    RunReportingFaults(log_, QStringLiteral("Failed to back up the device: "), [&] {
        if (!ToStandardProtocol()) return;
        view_.BeginUpdateStep(UpdateStep::Backup);
        // The identity and configuration read now, each read checked.
        ReadDeviceConfig();
        if (!state_.ConfigurationRead) return;
        bool ok = false;
        ReadCalibrationTables(ok);
        if (!ok) return;

        SaveUpdateValues();
        DeviceBackup read;
        read.created = QDateTime::currentDateTime();
        read.record = RecordOfUpdate(true);
        if (read.record.complete) backup = std::move(read);
    });
    // The link goes back to where it was whatever happened.
    if (state_.ActiveProtocol != state_.SavedProtocol || state_.Parity != state_.SavedParity ||
        state_.BaudRateCode != state_.SavedBaudRateCode) {
        RestoreCommSettings();
    }
    return backup;
}

void UpdaterCore::RestoreBackup(const DeviceBackup& backup) {
    lastUpdate_ = {};
    if (!state_.IsConnected) return;
    const DeviceRecord& values = backup.record;
    view_.ShowBusy(true);
    RunReportingFaults(log_, QStringLiteral("Failed to restore the backup: "), [&] {
        // The link the device has now is where a failed restore leaves it.
        state_.SavedProtocol = state_.ActiveProtocol;
        state_.SavedParity = state_.Parity;
        state_.SavedBaudRateCode = state_.BaudRateCode;
        if (!ToStandardProtocol()) return;
        const std::int32_t protocolNow = state_.SavedProtocol;
        const std::int32_t parityNow = state_.SavedParity;
        const std::int32_t baudNow = state_.SavedBaudRateCode;
        TakeRecord(values);
        // The link goes back to the backup's settings at the end, not to those of now.
        state_.SavedProtocol = protocolNow;
        state_.SavedParity = parityNow;
        state_.SavedBaudRateCode = baudNow;
        UpdateJournal compared;
        compared.record = values;
        journal_ = compared;  // what the read-back compares with; nothing on disk

        lastUpdate_.finished = true;
        view_.BeginUpdateStep(UpdateStep::Restore);
        bool ok = false;
        auto serialNumberNow = static_cast<std::uint32_t>(state_.SerialNumber);
        RestoreDeviceConfig(ok, serialNumberNow);
        lastUpdate_.restored = ok;
        if (!ok) return;
        LogActivity(QStringLiteral("Restored original parameters."));
        view_.BeginUpdateStep(UpdateStep::Reload);
        ReloadCalibrationTables(ok);
        lastUpdate_.reloaded = ok;
        ReadDeviceConfig();
        view_.BeginUpdateStep(UpdateStep::Verify);
        LogActivity(VerifyRestoredDevice());
        state_.SavedProtocol = values.link.protocol;
        state_.SavedParity = values.link.parity;
        state_.SavedBaudRateCode = values.link.baudRateCode;
    });
    journal_.reset();
    view_.BeginUpdateStep(UpdateStep::Comm);
    RestoreCommSettings();
    if (!LinkIsBack()) RestoreCommSettings();
    lastUpdate_.linkRestored = LinkIsBack() && DeviceAnswersOnItsLink();
    view_.ShowBusy(false);
}

}  // namespace q8
