// Writing the saved address, serial number and configuration back after an update. Every write
// is made even when one before it failed.
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

constexpr std::uint32_t kFreshSerialNumber = 1;  // what a freshly updated device reports

}  // namespace

void UpdaterCore::RestoreDeviceConfig(bool& ok) {
    std::uint32_t serialNumberNow = kFreshSerialNumber;
    RestoreDeviceConfig(ok, serialNumberNow);
}

void UpdaterCore::RestoreDeviceConfig(bool& ok, std::uint32_t& serialNumberNow) {
    ok = true;
    RunReportingFaults(log_, QStringLiteral("Error in RestoreDeviceConfig: "), [&] {
        const auto port = state_.comport;
        const auto failed = [&](const QString& prefix, Q8StatusCode status) {
            NoteFailure(status, DeviceStep::None);
            LogActivity(prefix + StatusText(status));
            ok = false;
        };

        Q8StatusCode status = library_.Q8_SetAddress(port, state_.Address, state_.DeviceType,
                                                     serialNumberNow, state_.SavedAddress);
        if (status != 0) {
            failed(QStringLiteral("Failed to restore device's address: "), status);
        } else {
            state_.Address = state_.SavedAddress;
            const qsizetype entry =
                state_.AddressListEntries.indexOf(QString::number(state_.Address));
            if (entry >= 0 && state_.AddressListText != state_.AddressListEntries.at(entry)) {
                SelectAddressEntry(static_cast<int>(entry));
            }
        }

        status = library_.Q8_WriteSerialNumber(
            port, state_.Address, static_cast<std::uint32_t>(state_.SavedSerialNumber));
        if (status != 0) {
            failed(QStringLiteral("Failed to update serial number: "), status);
        } else {
            state_.SerialNumber = state_.SavedSerialNumber;
            serialNumberNow = static_cast<std::uint32_t>(state_.SavedSerialNumber);
            Show(ValueLabel::SerialNo, QString::number(state_.SerialNumber));
        }

        status = library_.Q8_SetAngleOutputRange(
            port, state_.Address, static_cast<std::uint8_t>(state_.SavedAngleOutputRange));
        if (status != 0) failed(QStringLiteral("Failed to restore angle output range: "), status);

        for (int axis = 0; axis < 3; ++axis) {
            status = library_.Q8_SetAngleOffset(
                port, state_.Address, axis,
                state_.SavedAngleOffsets[static_cast<std::size_t>(axis)]);
            if (status != 0) {
                failed(QStringLiteral("Failed to restore axis %1 angle offset: ").arg(axis),
                       status);
            }
        }

        status = library_.Q8_SetDamping(port, state_.Address,
                                        static_cast<std::uint16_t>(state_.SavedDamping));
        if (status != 0) failed(QStringLiteral("Failed to restore damping value: "), status);

        for (int axis = 0; axis < 3; ++axis) {
            status =
                library_.Q8_SetDirection(port, state_.Address, static_cast<std::uint8_t>(axis),
                                         state_.SavedDirections[static_cast<std::size_t>(axis)]);
            if (status != 0) {
                failed(QStringLiteral("Failed to restore axis %1 direction: ").arg(axis), status);
            }
        }
    });
}

}  // namespace q8
