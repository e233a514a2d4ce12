// The connected device's identity: serial number, firmware version, product and type, whether
// this program's firmware is for it, and whether it already runs that release.
#include "discovery/device_identity.h"

#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

// Sizes both text buffers handed to Q8_GetDeviceInfo. The call is given no length, so this must
// not fall below what it writes per field.
constexpr int kFieldBytes = 6;

}  // namespace

// Text that is not a plain number gives 0, since toUInt returns 0 on failure. The cast keeps only
// the low 8 bits, so 258 would become 2.
std::uint8_t SupportedDeviceType(const ProgramIdentity& identity) {
    return static_cast<std::uint8_t>(identity.comments.trimmed().toUInt());
}

// The minor number is padded to two digits, so major 2 and minor 5 give "2.05". ReadDeviceConfig
// compares this text with the device's version field character by character, so the format must
// match the device's.
QString CarriedFirmwareVersion(const ProgramIdentity& identity) {
    return QStringLiteral("%1.%2").arg(identity.major).arg(identity.minor, 2, 10, QLatin1Char('0'));
}

// Only spaces at the two ends are dropped; inner spaces and zero bytes stay, because the length is
// passed explicitly. For "2.05" followed by two spaces, last moves from 6 to 4 and mid(0, 4) gives
// "2.05". A field of nothing but spaces ends with first equal to last and gives an empty text.
QString DeviceFieldText(const QByteArray& bytes) {
    // Each byte is one character; the field is ASCII, other bytes keep their Latin-1 value.
    QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' ')) ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' ')) --last;
    return text.mid(first, last - first);
}

// Leading zeros are not shown: 26 gives "0x1A". The prefix is added after toUpper, so its x stays
// small.
QString CalibrationStatusText(std::uint16_t status) {
    return QStringLiteral("0x") + QString::number(status, 16).toUpper();
}

// The configuration an update would lose, in this order, up to the first read that fails; the
// values read before it stay.
void UpdaterCore::ReadConfigurationSnapshot() {
    // Each value is read into a local and stored only after its status is 0, so a failed read
    // leaves the stored value as it was.
    std::uint8_t range = 0;
    Q8StatusCode status = library_.Q8_GetAngleOutputRange(state_.comport, state_.Address, &range);
    if (status != 0) {
        LogActivity(QStringLiteral("Failed to get angle output range: ") + StatusText(status));
        return;
    }
    state_.AngleOutputRange = range;

    std::array<double, 3> offsets{};
    status = library_.Q8_GetAllAngleOffsets(state_.comport, state_.Address, &offsets[0],
                                            &offsets[1], &offsets[2]);
    if (status != 0) {
        LogActivity(QStringLiteral("Failed to get angle offsets: ") + StatusText(status));
        return;
    }
    state_.AngleOffsets = offsets;

    std::uint16_t damping = 0;
    status = library_.Q8_GetDamping(state_.comport, state_.Address, &damping);
    if (status != 0) {
        LogActivity(QStringLiteral("Failed to get damping: ") + StatusText(status));
        return;
    }
    state_.Damping = static_cast<std::int16_t>(damping);

    std::array<std::uint8_t, 3> directions{};
    status = library_.Q8_GetAllDirections(state_.comport, state_.Address, &directions[0],
                                          &directions[1], &directions[2]);
    if (status != 0) {
        LogActivity(QStringLiteral("Failed to get all directions: ") + StatusText(status));
        return;
    }
    state_.Directions = directions;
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
        // On failure only the version label changes; the other labels, the stored serial number
        // and the state of the update command stay as they were, and no configuration is read.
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

        // The device type is not part of the reply above; it must already be in the state when
        // this runs.
        const bool supported = state_.DeviceType == SupportedDeviceType(identity_);
        Enable(Command::UpdateFirmware, supported);
        // This compares the label's text, so the version has to be shown before this point. A
        // match only changes the log line; the update command stays enabled.
        if (supported && Shown(ValueLabel::Version) == CarriedFirmwareVersion(identity_)) {
            LogActivity(QStringLiteral("Firmware is up to date for serial number ") +
                        Shown(ValueLabel::SerialNo) + QStringLiteral(" on address ") +
                        QString::number(state_.Address) + QStringLiteral("."));
        } else {
            LogActivity(QStringLiteral("Ready to update firmware."));
        }
        // Comes last, so a failed configuration read cannot keep the identity from being shown.
        ReadConfigurationSnapshot();
    });
}

}  // namespace q8
