// Writing the saved address, serial number and configuration back after an update. Every write
// is made even when one before it failed.
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/q8_device.h"
#include "update/journal_match.h"

namespace q8 {

void UpdaterCore::RestoreDeviceConfig(bool& ok) {
    // A freshly updated device reports serial number 1.
    std::uint32_t serialNumberNow = kFreshDeviceSerialNumber;
    RestoreDeviceConfig(ok, serialNumberNow);
}

void UpdaterCore::RestoreDeviceConfig(bool& ok, std::uint32_t& serialNumberNow) {
    ok = true;
    RunReportingFaults(log_, QStringLiteral("Error in RestoreDeviceConfig: "), [&] {
        Q8Device device(library_, state_.comport, state_.Address);
        const auto failed = [&](const QString& prefix, const DeviceResult& result) {
            NoteFailure(result.status, result.step, result.index);
            LogActivity(prefix + StatusText(result.status));
            ok = false;
        };

        DeviceResult result =
            device.WriteAddress(state_.DeviceType, serialNumberNow, state_.SavedAddress);
        if (!result.ok()) {
            failed(QStringLiteral("Failed to restore device's address: "), result);
        } else {
            state_.Address = state_.SavedAddress;
            const qsizetype entry =
                state_.AddressListEntries.indexOf(QString::number(state_.Address));
            if (entry >= 0 && state_.AddressListText != state_.AddressListEntries.at(entry)) {
                SelectAddressEntry(static_cast<int>(entry));
            }
        }
        // The writes go where the device is now (the address the list's choice may have set
        // only takes effect with the next connection step).
        device.SetAddress(state_.Address);

        result = device.WriteSerialNumber(state_.SavedSerialNumber);
        if (!result.ok()) {
            failed(QStringLiteral("Failed to update serial number: "), result);
        } else {
            state_.SerialNumber = state_.SavedSerialNumber;
            serialNumberNow = static_cast<std::uint32_t>(state_.SavedSerialNumber);
            Show(ValueLabel::SerialNo, QString::number(state_.SerialNumber));
        }

        result = device.WriteOutputRange(state_.SavedAngleOutputRange);
        if (!result.ok()) failed(QStringLiteral("Failed to restore angle output range: "), result);

        for (int axis = 0; axis < 3; ++axis) {
            result =
                device.WriteOffset(axis, state_.SavedAngleOffsets[static_cast<std::size_t>(axis)]);
            if (!result.ok()) {
                failed(QStringLiteral("Failed to restore axis %1 angle offset: ").arg(axis),
                       result);
            }
        }

        result = device.WriteDamping(state_.SavedDamping);
        if (!result.ok()) failed(QStringLiteral("Failed to restore damping value: "), result);

        for (int axis = 0; axis < 3; ++axis) {
            result =
                device.WriteDirection(axis, state_.SavedDirections[static_cast<std::size_t>(axis)]);
            if (!result.ok()) {
                failed(QStringLiteral("Failed to restore axis %1 direction: ").arg(axis), result);
            }
        }
    });
}

}  // namespace q8
