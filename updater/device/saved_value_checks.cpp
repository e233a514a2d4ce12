#include "device/saved_value_checks.h"

#include <QJsonArray>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace q8 {

namespace {

// "device" and "address" give "device.address"; a member of the root has an empty where and is
// shown by its name alone.
QString Member(const QString& where, const QString& name) {
    return where.isEmpty() ? name : where + QLatin1Char('.') + name;
}

QString ValueText(const QJsonValue& value) {
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
    if (value.isString()) return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isNull()) return QStringLiteral("null");
    return value.isArray() ? QStringLiteral("a list") : QStringLiteral("an object");
}

std::optional<std::int64_t> WholeIn(const QJsonValue& value, const QString& member,
                                    std::int64_t low, std::int64_t high, QString& problem) {
    if (value.isUndefined()) {
        problem = QStringLiteral("%1 is missing").arg(member);
        return std::nullopt;
    }
    const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || std::trunc(number) != number || number < static_cast<double>(low) ||
        number > static_cast<double>(high)) {
        problem = QStringLiteral("%1 is %2, not %3 to %4")
                      .arg(member, ValueText(value))
                      .arg(low)
                      .arg(high);
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

// A list of exactly count members.
std::optional<QJsonArray> ListOf(const QJsonValue& value, const QString& member, qsizetype count,
                                 QString& problem) {
    if (value.isUndefined()) {
        problem = QStringLiteral("%1 is missing").arg(member);
        return std::nullopt;
    }
    // Only the kind and the length are tested; whoever asked for the list checks the entries. The
    // fixed length lets callers index it without a further test.
    if (!value.isArray() || value.toArray().size() != count) {
        problem = QStringLiteral("%1 is not a list of %2 numbers").arg(member).arg(count);
        return std::nullopt;
    }
    return value.toArray();
}

// Carries a failed check through unchanged. The cast keeps the value only because the limits given
// to CheckedWhole fit T, so a limit must not be widened without the type.
template <typename T>
std::optional<T> Narrow(std::optional<std::int64_t> value) {
    if (!value) return std::nullopt;
    return static_cast<T>(*value);
}

// A link setting of savedLink held as its code, 0 to the last of settings.
template <typename Setting, std::size_t N>
std::optional<Setting> CheckedSetting(const QJsonObject& link, const QString& name,
                                      const std::array<Setting, N>& settings,
                                      std::optional<Setting> (*ofCode)(std::int32_t),
                                      QString& problem) {
    const std::optional<std::int64_t> code =
        WholeIn(link.value(name), Member(QStringLiteral("savedLink"), name), Code(settings.front()),
                Code(settings.back()), problem);
    if (!code) return std::nullopt;
    return ofCode(static_cast<std::int32_t>(*code));
}

}  // namespace

// For a member of an object: the lookup gives an undefined value when the name is absent, which
// WholeIn reports as missing.
std::optional<std::int64_t> CheckedWhole(const QJsonObject& object, const QString& where,
                                         const QString& name, std::int64_t low, std::int64_t high,
                                         QString& problem) {
    return WholeIn(object.value(name), Member(where, name), low, high, problem);
}

std::optional<std::uint8_t> CheckedDeviceType(const QJsonObject& device, QString& problem) {
    return Narrow<std::uint8_t>(CheckedWhole(device, QStringLiteral("device"),
                                             QStringLiteral("deviceType"), 0, 255, problem));
}

// The whole signed range is allowed, negatives included, because Q8Device hands over the upper
// half of the device's unsigned serial numbers as negative values.
std::optional<std::int32_t> CheckedSerialNumber(const QJsonObject& device, QString& problem) {
    return Narrow<std::int32_t>(CheckedWhole(device, QStringLiteral("device"),
                                             QStringLiteral("serialNumber"),
                                             std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max(), problem));
}

std::optional<std::uint8_t> CheckedAddress(const QJsonObject& device, QString& problem) {
    return Narrow<std::uint8_t>(CheckedWhole(device, QStringLiteral("device"),
                                             QStringLiteral("address"), kLowestAddress,
                                             kHighestAddress, problem));
}

std::optional<Framing> CheckedProtocol(const QJsonObject& link, QString& problem) {
    return CheckedSetting(link, QStringLiteral("protocol"), kFramings, FramingOfCode, problem);
}

std::optional<BaudRate> CheckedBaudRateCode(const QJsonObject& link, QString& problem) {
    return CheckedSetting(link, QStringLiteral("baudRateCode"), kBaudRates, BaudRateOfCode,
                          problem);
}

std::optional<Parity> CheckedParityCode(const QJsonObject& link, QString& problem) {
    return CheckedSetting(link, QStringLiteral("parity"), kParities, ParityOfCode, problem);
}

std::optional<std::int32_t> CheckedAngleOutputRange(const QJsonObject& configuration,
                                                    QString& problem) {
    return Narrow<std::int32_t>(CheckedWhole(configuration, QStringLiteral("configuration"),
                                             QStringLiteral("angleOutputRange"), 0, 255, problem));
}

std::optional<std::int16_t> CheckedDamping(const QJsonObject& configuration, QString& problem) {
    return Narrow<std::int16_t>(CheckedWhole(configuration, QStringLiteral("configuration"),
                                             QStringLiteral("damping"), kLowestDamping,
                                             kHighestDamping, problem));
}

std::optional<std::array<double, 3>> CheckedAngleOffsets(const QJsonObject& configuration,
                                                         QString& problem) {
    const QString member = QStringLiteral("configuration.angleOffsets");
    const std::optional<QJsonArray> list =
        ListOf(configuration.value(QStringLiteral("angleOffsets")), member, 3, problem);
    if (!list) return std::nullopt;
    std::array<double, 3> offsets{};
    for (qsizetype axis = 0; axis < 3; ++axis) {
        const QJsonValue value = list->at(axis);
        const double offset = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!value.isDouble() || !(std::abs(offset) <= kLargestOffset)) {
            problem = QStringLiteral("%1 axis %2 is %3, not -%4 to %4")
                          .arg(member)
                          .arg(axis)
                          .arg(ValueText(value))
                          .arg(kLargestOffset, 0, 'f', 3);
            return std::nullopt;
        }
        offsets[static_cast<std::size_t>(axis)] = offset;
    }
    return offsets;
}

std::optional<std::array<std::uint8_t, 3>> CheckedDirections(const QJsonObject& configuration,
                                                             QString& problem) {
    const QString member = QStringLiteral("configuration.directions");
    const std::optional<QJsonArray> list =
        ListOf(configuration.value(QStringLiteral("directions")), member, 3, problem);
    if (!list) return std::nullopt;
    std::array<std::uint8_t, 3> directions{};
    for (qsizetype axis = 0; axis < 3; ++axis) {
        // The axis becomes part of the member's name, so a bad second entry is reported as
        // "configuration.directions axis 1"; axes count from 0.
        const auto direction =
            WholeIn(list->at(axis), member + QStringLiteral(" axis %1").arg(axis), 0,
                    kHighestDirection, problem);
        if (!direction) return std::nullopt;
        directions[static_cast<std::size_t>(axis)] = static_cast<std::uint8_t>(*direction);
    }
    return directions;
}

// Checks from the outside in: the list of tables, the length of each table, then each entry. The
// first problem ends it and the partly filled set is dropped.
std::optional<CalibrationTables> CheckedCalibrationTables(const QJsonObject& root,
                                                          QString& problem) {
    const std::optional<QJsonArray> tables =
        ListOf(root.value(QStringLiteral("calibrationTables")), QStringLiteral("calibrationTables"),
               kCalibrationTableCount, problem);
    if (!tables) {
        // ListOf speaks of numbers, but this list holds tables: with eight of them the text
        // becomes "calibrationTables is not a list of 9 tables". A missing list ends in "is
        // missing" and keeps its text. The test depends on ListOf's last word, so change both
        // together.
        if (problem.endsWith(QLatin1String("numbers"))) {
            problem = QStringLiteral("calibrationTables is not a list of %1 tables")
                          .arg(kCalibrationTableCount);
        }
        return std::nullopt;
    }
    CalibrationTables set{};
    for (qsizetype t = 0; t < kCalibrationTableCount; ++t) {
        // Named by the pair the device uses: t = 7 is "calibration table 2,1".
        const QString name = QStringLiteral("calibration table %1,%2").arg(t / 3).arg(t % 3);
        const std::optional<QJsonArray> table =
            ListOf(tables->at(t), name, kCalibrationTableEntries, problem);
        if (!table) return std::nullopt;
        for (qsizetype i = 0; i < kCalibrationTableEntries; ++i) {
            // Entries are stored in 32 bits but must fit in 16, so 32767 is accepted and 32768
            // refused.
            const auto entry = WholeIn(table->at(i), name + QStringLiteral(" entry %1").arg(i),
                                       std::numeric_limits<std::int16_t>::min(),
                                       std::numeric_limits<std::int16_t>::max(), problem);
            if (!entry) {
                // Looks for the exact ending WholeIn produces for these limits, so its wording and
                // the limits above must stay in step with this text. If they did not match, the
                // plain range text would be shown and the entry still refused.
                if (problem.endsWith(QLatin1String("not -32768 to 32767"))) {
                    problem.replace(QLatin1String("not -32768 to 32767"),
                                    QLatin1String("not a 16-bit number (-32768 to 32767)"));
                }
                return std::nullopt;
            }
            set[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] =
                static_cast<std::int32_t>(*entry);
        }
    }
    return set;
}

}  // namespace q8
