#include "device/device_reading.h"

#include "core/code_texts.h"
#include "device/device_identity.h"

namespace q8 {

namespace {

QString ConfigurationUnreadLine(const DeviceResult& failed) {
    const QString status = StatusText(failed.status);
    switch (failed.step) {
        case DeviceStep::ReadOutputRange:
            return QStringLiteral("Failed to get angle output range: ") + status;
        case DeviceStep::ReadOffsets:
            return QStringLiteral("Failed to get angle offsets: ") + status;
        case DeviceStep::ReadDamping:
            return QStringLiteral("Failed to get damping: ") + status;
        default:
            return QStringLiteral("Failed to get all directions: ") + status;
    }
}

// Whether the device runs the firmware this program carries, for the device it is for.
QString IdentityLine(const DeviceIdentity& identity, std::uint8_t address,
                     const ProgramIdentity& program) {
    if (identity.deviceType == SupportedDeviceType(program) &&
        identity.version == CarriedFirmwareVersion(program)) {
        return QStringLiteral("Firmware is up to date for serial number ") +
               QString::number(identity.serialNumber) + QStringLiteral(" on address ") +
               QString::number(address) + QStringLiteral(".");
    }
    return QStringLiteral("Ready to update firmware.");
}

}  // namespace

QString DeviceReadingFaultPrefix() {
    return QStringLiteral("Error in ReadDeviceConfig: ");
}

void ReadDeviceThrough(Connection& connection, const ProgramIdentity& program,
                       const DeviceReadingHooks& hooks) {
    const DeviceRead<DeviceIdentity> identity = connection.ReadIdentity();
    if (!identity.ok()) {
        hooks.noteFailure({identity.result.status, identity.result.step});
        hooks.show(false);
        hooks.log(QStringLiteral("Failed to get version and configuration data: ") +
                  StatusText(identity.result.status));
        return;
    }
    hooks.show(true);
    hooks.log(IdentityLine(connection.Identity(), connection.Address(), program));
    const DeviceRead<DeviceConfiguration> configuration = connection.ReadConfiguration();
    if (configuration.ok()) return;
    hooks.noteFailure({configuration.result.status, configuration.result.step});
    hooks.log(ConfigurationUnreadLine(configuration.result));
}

}  // namespace q8
