// The connected device's identity: serial number, firmware version, product and type, whether
// this program's firmware is for it, and whether it already runs that release.
#include "discovery/device_identity.h"

#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

constexpr int kFieldBytes = 6;

}  // namespace

std::uint8_t SupportedDeviceType(const ProgramIdentity& identity) {
    return static_cast<std::uint8_t>(identity.comments.trimmed().toUInt());
}

QString CarriedFirmwareVersion(const ProgramIdentity& identity) {
    return QStringLiteral("%1.%2").arg(identity.major).arg(identity.minor, 2, 10, QLatin1Char('0'));
}

QString DeviceFieldText(const QByteArray& bytes) {
    // Each byte is one character; the field is ASCII, other bytes keep their Latin-1 value.
    QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' ')) ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' ')) --last;
    return text.mid(first, last - first);
}

QString CalibrationStatusText(std::uint16_t status) {
    return QStringLiteral("0x") + QString::number(status, 16).toUpper();
}

void UpdaterCore::ReadDeviceConfig() {
    if (!state_.IsConnected) return;
    RunReportingFaults(log_, QStringLiteral("Error in ReadDeviceConfig: "), [&] {
        std::uint32_t serialNumber = 0;
        QByteArray version(kFieldBytes, '\0');
        QByteArray product(kFieldBytes, '\0');
        std::uint16_t calibrationStatus = 0;
        const Q8StatusCode status = library_.Q8_GetDeviceInfo(
            state_.comport, state_.Address, &serialNumber,
            reinterpret_cast<std::uint8_t*>(version.data()),
            reinterpret_cast<std::uint8_t*>(product.data()), &calibrationStatus);
        if (status != 0) {
            Show(ValueLabel::Version, QStringLiteral("NA"));
            LogActivity(QStringLiteral("Failed to get version and configuration data: ") +
                        StatusText(status));
            return;
        }

        state_.SerialNumber = static_cast<std::int32_t>(serialNumber);
        Show(ValueLabel::SerialNo, QString::number(state_.SerialNumber));
        Show(ValueLabel::Version, DeviceFieldText(version));
        Show(ValueLabel::ProductID, DeviceFieldText(product));
        Show(ValueLabel::DeviceType, QString::number(state_.DeviceType));
        Show(ValueLabel::CalibrationStatus, CalibrationStatusText(calibrationStatus));

        const bool supported = state_.DeviceType == SupportedDeviceType(identity_);
        Enable(Command::UpdateFirmware, supported);
        if (supported && Shown(ValueLabel::Version) == CarriedFirmwareVersion(identity_)) {
            LogActivity(QStringLiteral("Firmware is up to date for serial number ") +
                        Shown(ValueLabel::SerialNo) + QStringLiteral(" on address ") +
                        QString::number(state_.Address) + QStringLiteral("."));
        } else {
            LogActivity(QStringLiteral("Ready to update firmware."));
        }
        // Not read yet: the configuration snapshot (output range, offsets, damping,
        // directions), which comes with the update workflow that writes it back.
    });
}

}  // namespace q8
