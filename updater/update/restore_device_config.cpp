// Writing the saved address, serial number and configuration back after an update. Every write
// is made even when one before it failed.
#include "core/code_texts.h"
#include "update/journal_match.h"
#include "update/update_procedure.h"

namespace q8 {

void UpdateProcedure::RestoreDeviceConfig(bool& ok) {
    // A freshly updated device reports serial number 1.
    std::uint32_t serialNumberNow = kFreshDeviceSerialNumber;
    RestoreDeviceConfig(ok, serialNumberNow);
}

void UpdateProcedure::RestoreDeviceConfig(bool& ok, std::uint32_t& serialNumberNow) {
    ok = true;
    Guard(QStringLiteral("Error in RestoreDeviceConfig: "), [&] {
        Q8Device device = Device();
        const auto failed = [&](const QString& prefix, const DeviceResult& result) {
            NoteFailure(result);
            Log(prefix + StatusText(result.status));
            ok = false;
        };
        const DeviceConfiguration& configuration = saved_.configuration;

        DeviceResult result = device.WriteAddress(connection_.Identity().deviceType,
                                                  serialNumberNow, saved_.link.address);
        if (!result.ok()) {
            failed(QStringLiteral("Failed to restore device's address: "), result);
        } else {
            connection_.SetAddress(saved_.link.address);
            host_.ShowAddress();
        }
        // The writes go where the device is now (the address the list's choice may have set
        // only takes effect with the next connection step).
        device.SetAddress(connection_.Address());

        result = device.WriteSerialNumber(saved_.identity.serialNumber);
        if (!result.ok()) {
            failed(QStringLiteral("Failed to update serial number: "), result);
        } else {
            connection_.SetSerialNumber(saved_.identity.serialNumber);
            serialNumberNow = static_cast<std::uint32_t>(saved_.identity.serialNumber);
            host_.ShowSerialNumber(saved_.identity.serialNumber);
        }

        result = device.WriteOutputRange(configuration.angleOutputRange);
        if (!result.ok()) failed(QStringLiteral("Failed to restore angle output range: "), result);

        for (int axis = 0; axis < 3; ++axis) {
            result = device.WriteOffset(axis,
                                        configuration.angleOffsets[static_cast<std::size_t>(axis)]);
            if (!result.ok()) {
                failed(QStringLiteral("Failed to restore axis %1 angle offset: ").arg(axis),
                       result);
            }
        }

        result = device.WriteDamping(configuration.damping);
        if (!result.ok()) failed(QStringLiteral("Failed to restore damping value: "), result);

        for (int axis = 0; axis < 3; ++axis) {
            result = device.WriteDirection(
                axis, configuration.directions[static_cast<std::size_t>(axis)]);
            if (!result.ok()) {
                failed(QStringLiteral("Failed to restore axis %1 direction: ").arg(axis), result);
            }
        }
    });
}

}  // namespace q8
