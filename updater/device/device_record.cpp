#include "device/device_record.h"

#include <QJsonArray>
#include <cmath>

#include "device/saved_value_checks.h"

namespace q8 {

namespace {

// Each number goes in as a double, which holds every 8-bit and 32-bit integer exactly, so table
// entries and directions come back from JSON unchanged.
template <typename T, std::size_t N>
QJsonArray ArrayOf(const std::array<T, N>& values) {
    QJsonArray array;
    for (const T value : values) array.append(static_cast<double>(value));
    return array;
}

// Only the digits are put in upper case: 26 gives "0x1A". The prefix must stay in lower case,
// because CalibrationStatusFromText compares it case by case and would read "0X1A" as 0.
QString CalibrationStatusAsText(std::uint16_t status) {
    return QStringLiteral("0x") + QString::number(status, 16).toUpper();
}

}  // namespace

QStringList RecordDifferences(const DeviceRecord& saved, const DeviceRecord& read,
                              double offsetTolerance) {
    QStringList differences;
    if (read.link.address != saved.link.address) {
        differences << QStringLiteral("address %1 (saved %2)")
                           .arg(read.link.address)
                           .arg(saved.link.address);
    }
    if (read.identity.serialNumber != saved.identity.serialNumber) {
        differences << QStringLiteral("serial number %1 (saved %2)")
                           .arg(read.identity.serialNumber)
                           .arg(saved.identity.serialNumber);
    }
    const DeviceConfiguration& a = read.configuration;
    const DeviceConfiguration& b = saved.configuration;
    if (a.angleOutputRange != b.angleOutputRange) {
        differences << QStringLiteral("angle output range %1 (saved %2)")
                           .arg(a.angleOutputRange)
                           .arg(b.angleOutputRange);
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (std::abs(a.angleOffsets[axis] - b.angleOffsets[axis]) > offsetTolerance) {
            differences << QStringLiteral("axis %1 angle offset %2 (saved %3)")
                               .arg(axis)
                               .arg(a.angleOffsets[axis])
                               .arg(b.angleOffsets[axis]);
        }
    }
    if (a.damping != b.damping) {
        differences << QStringLiteral("damping %1 (saved %2)")
                           .arg(static_cast<std::uint16_t>(a.damping))
                           .arg(b.damping);
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (a.directions[axis] != b.directions[axis]) {
            differences << QStringLiteral("axis %1 direction %2 (saved %3)")
                               .arg(axis)
                               .arg(a.directions[axis])
                               .arg(b.directions[axis]);
        }
    }
    for (std::size_t t = 0; t < read.tables.size(); ++t) {
        int differing = 0;
        for (std::size_t i = 0; i < read.tables[t].size(); ++i) {
            // Whole values: a saved entry out of a device's range must not pass as equal.
            if (read.tables[t][i] != saved.tables[t][i]) {
                ++differing;
            }
        }
        if (differing > 0) {
            differences << QStringLiteral("calibration table (%1,%2) (%3 of 37 entries)")
                               .arg(t / 3)
                               .arg(t % 3)
                               .arg(differing);
        }
    }
    return differences;
}

void WriteRecord(const DeviceRecord& record, QJsonObject& root) {
    root.insert(QStringLiteral("device"),
                QJsonObject{{QStringLiteral("deviceType"), record.identity.deviceType},
                            {QStringLiteral("serialNumber"), record.identity.serialNumber},
                            {QStringLiteral("address"), record.link.address}});
    root.insert(QStringLiteral("savedLink"),
                QJsonObject{{QStringLiteral("protocol"), Code(record.link.framing)},
                            {QStringLiteral("baudRateCode"), Code(record.link.baudRate)},
                            {QStringLiteral("parity"), Code(record.link.parity)}});
    const DeviceConfiguration& c = record.configuration;
    root.insert(QStringLiteral("configuration"),
                QJsonObject{{QStringLiteral("angleOutputRange"), c.angleOutputRange},
                            {QStringLiteral("angleOffsets"), ArrayOf(c.angleOffsets)},
                            {QStringLiteral("damping"), c.damping},
                            {QStringLiteral("directions"), ArrayOf(c.directions)}});
    QJsonArray tables;
    for (const auto& table : record.tables) tables.append(ArrayOf(table));
    root.insert(QStringLiteral("calibrationTables"), tables);
    root.insert(QStringLiteral("identity"),
                QJsonObject{{QStringLiteral("version"), record.identity.version},
                            {QStringLiteral("product"), record.identity.product},
                            {QStringLiteral("calibrationStatus"),
                             CalibrationStatusAsText(record.identity.calibrationStatus)}});
}

std::optional<DeviceRecord> ReadRecord(const QJsonObject& root, QString& error) {
    // Every value in the range a device holds it in: one out of range would be cut to size on
    // its way into the device and then look restored.
    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    const QJsonObject link = root.value(QStringLiteral("savedLink")).toObject();
    const QJsonObject configuration = root.value(QStringLiteral("configuration")).toObject();
    const auto deviceType = CheckedDeviceType(device, error);
    if (!deviceType) return std::nullopt;
    const auto serialNumber = CheckedSerialNumber(device, error);
    if (!serialNumber) return std::nullopt;
    const auto address = CheckedAddress(device, error);
    if (!address) return std::nullopt;
    const auto framing = CheckedProtocol(link, error);
    if (!framing) return std::nullopt;
    const auto baudRate = CheckedBaudRateCode(link, error);
    if (!baudRate) return std::nullopt;
    const auto parity = CheckedParityCode(link, error);
    if (!parity) return std::nullopt;
    const auto range = CheckedAngleOutputRange(configuration, error);
    if (!range) return std::nullopt;
    const auto offsets = CheckedAngleOffsets(configuration, error);
    if (!offsets) return std::nullopt;
    const auto damping = CheckedDamping(configuration, error);
    if (!damping) return std::nullopt;
    const auto directions = CheckedDirections(configuration, error);
    if (!directions) return std::nullopt;
    const auto tables = CheckedCalibrationTables(root, error);
    if (!tables) return std::nullopt;

    DeviceRecord record;
    record.identity.deviceType = *deviceType;
    record.identity.serialNumber = *serialNumber;
    record.link = {*address, *framing, *baudRate, *parity};
    record.configuration = {*range, *offsets, *damping, *directions};
    record.tables = *tables;
    // Shown only: a file without them (journals written before they were kept) still holds
    // everything a device needs.
    const QJsonObject identity = root.value(QStringLiteral("identity")).toObject();
    record.identity.version = identity.value(QStringLiteral("version")).toString();
    record.identity.product = identity.value(QStringLiteral("product")).toString();
    record.identity.calibrationStatus =
        CalibrationStatusFromText(identity.value(QStringLiteral("calibrationStatus")).toString());
    record.complete = true;
    return record;
}

// Uses the real writer and reader instead of a second set of rules, so the answer cannot drift
// from what ReadRecord accepts. Nothing is written to disk.
QString SavedValuesProblem(const DeviceRecord& record) {
    QJsonObject root;
    WriteRecord(record, root);
    QString error;
    if (ReadRecord(root, error)) return {};
    return error;
}

// 0 stands both for a status of zero and for text that cannot be read, which is enough for a value
// that is only shown.
std::uint16_t CalibrationStatusFromText(const QString& text) {
    if (!text.startsWith(QLatin1String("0x"))) return 0;
    bool ok = false;
    const uint value = text.mid(2).toUInt(&ok, 16);
    // The text is parsed wider than the result so that an overflow is seen: "0x10000" gives 65536
    // and so 0, where a plain cast would hide it. "0x" alone fails to parse and also gives 0.
    return ok && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

}  // namespace q8
