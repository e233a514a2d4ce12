#include "device/device_record.h"

#include <QJsonArray>
#include <cmath>
#include <limits>
#include <type_traits>

namespace q8 {

namespace {

constexpr std::uint8_t kLowestAddress = 1;
constexpr std::uint8_t kHighestAddress = 247;
constexpr std::int32_t kHighestCode = 4;  // baud-rate and parity codes are 0 to 4

template <typename T, std::size_t N>
QJsonArray ArrayOf(const std::array<T, N>& values) {
    QJsonArray array;
    for (const T value : values) array.append(static_cast<double>(value));
    return array;
}

// A number the type holds: whole and in range for integer types (a cast of any other double to
// an integer is undefined).
template <typename T>
std::optional<T> NumberAs(const QJsonValue& entry) {
    if (!entry.isDouble()) return std::nullopt;
    const double number = entry.toDouble();
    if constexpr (std::is_integral_v<T>) {
        if (!(number >= static_cast<double>(std::numeric_limits<T>::min()) &&
              number <= static_cast<double>(std::numeric_limits<T>::max())) ||
            std::trunc(number) != number) {
            return std::nullopt;
        }
    } else {
        if (!std::isfinite(number)) return std::nullopt;
    }
    return static_cast<T>(number);
}

template <typename T>
bool ReadNumber(const QJsonObject& object, const char* key, T& out) {
    const std::optional<T> number = NumberAs<T>(object.value(QLatin1String(key)));
    if (number) out = *number;
    return number.has_value();
}

template <typename T, std::size_t N>
bool ReadArray(const QJsonValue& value, std::array<T, N>& out) {
    const QJsonArray array = value.toArray();
    if (array.size() != static_cast<qsizetype>(N)) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const std::optional<T> entry = NumberAs<T>(array.at(static_cast<qsizetype>(i)));
        if (!entry) return false;
        out[i] = *entry;
    }
    return true;
}

QString CalibrationStatusAsText(std::uint16_t status) {
    return QStringLiteral("0x") + QString::number(status, 16).toUpper();
}

// The device keeps 16-bit table entries: a wider number would not come back as written.
QString ReadTables(const QJsonObject& root, CalibrationTables& tables) {
    const QJsonArray all = root.value(QStringLiteral("calibrationTables")).toArray();
    if (all.size() != kCalibrationTableCount) {
        return QStringLiteral("incomplete: a member is missing or has the wrong size");
    }
    for (qsizetype t = 0; t < all.size(); ++t) {
        const QJsonArray table = all.at(t).toArray();
        if (table.size() != kCalibrationTableEntries) {
            return QStringLiteral("incomplete: a member is missing or has the wrong size");
        }
        for (qsizetype i = 0; i < table.size(); ++i) {
            const std::optional<std::int16_t> entry = NumberAs<std::int16_t>(table.at(i));
            if (!entry) {
                return QStringLiteral("calibration table %1,%2 entry %3 is not a 16-bit number")
                    .arg(t / 3)
                    .arg(t % 3)
                    .arg(i);
            }
            tables[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = *entry;
        }
    }
    return {};
}

}  // namespace

QStringList RecordDifferences(const DeviceRecord& saved, const DeviceRecord& read) {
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
        if (std::abs(a.angleOffsets[axis] - b.angleOffsets[axis]) > kOffsetTolerance) {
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
            // The device keeps 16-bit entries.
            if (static_cast<std::int16_t>(read.tables[t][i]) !=
                static_cast<std::int16_t>(saved.tables[t][i])) {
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
                QJsonObject{{QStringLiteral("protocol"), record.link.protocol},
                            {QStringLiteral("baudRateCode"), record.link.baudRateCode},
                            {QStringLiteral("parity"), record.link.parity}});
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
    const QString incomplete =
        QStringLiteral("incomplete: a member is missing or has the wrong size");
    DeviceRecord record;
    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    // A value out of its type's range is a damaged file, not one to cut to size: the restore
    // would give the device another address or serial number.
    if (!ReadNumber(device, "deviceType", record.identity.deviceType) ||
        !ReadNumber(device, "serialNumber", record.identity.serialNumber)) {
        error = incomplete;
        return std::nullopt;
    }
    if (!ReadNumber(device, "address", record.link.address) ||
        record.link.address < kLowestAddress || record.link.address > kHighestAddress) {
        error = QStringLiteral("device address is not 1 to 247");
        return std::nullopt;
    }
    const QJsonObject link = root.value(QStringLiteral("savedLink")).toObject();
    const struct {
        const char* key;
        std::int32_t& out;
        std::int32_t highest;
    } codes[] = {{"protocol", record.link.protocol, 1},
                 {"baudRateCode", record.link.baudRateCode, kHighestCode},
                 {"parity", record.link.parity, kHighestCode}};
    for (const auto& code : codes) {
        if (!ReadNumber(link, code.key, code.out) || code.out < 0 || code.out > code.highest) {
            error = QStringLiteral("savedLink %1 is out of range").arg(QLatin1String(code.key));
            return std::nullopt;
        }
    }

    const QJsonObject configuration = root.value(QStringLiteral("configuration")).toObject();
    DeviceConfiguration& c = record.configuration;
    std::uint8_t range = 0;
    if (!ReadNumber(configuration, "angleOutputRange", range)) {
        error = QStringLiteral("the angle output range is not a byte");
        return std::nullopt;
    }
    c.angleOutputRange = range;
    if (!ReadNumber(configuration, "damping", c.damping)) {
        error = QStringLiteral("damping is not a 16-bit number");
        return std::nullopt;
    }
    if (!ReadArray(configuration.value(QStringLiteral("angleOffsets")), c.angleOffsets)) {
        error = incomplete;
        return std::nullopt;
    }
    if (!ReadArray(configuration.value(QStringLiteral("directions")), c.directions)) {
        error = QStringLiteral("a direction is not a byte");
        return std::nullopt;
    }
    if (QString problem = ReadTables(root, record.tables); !problem.isEmpty()) {
        error = problem;
        return std::nullopt;
    }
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

std::uint16_t CalibrationStatusFromText(const QString& text) {
    if (!text.startsWith(QLatin1String("0x"))) return 0;
    bool ok = false;
    const uint value = text.mid(2).toUInt(&ok, 16);
    return ok && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

}  // namespace q8
