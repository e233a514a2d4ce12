#include "device/device_identity.h"

namespace q8 {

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

}  // namespace q8
