#include "update/device_backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <limits>

namespace q8 {

namespace {

const QString kKind = QStringLiteral("q8-device-backup");
constexpr int kBackupFormat = 1;
// The journal's own format number, under which its codec reads the device part.
constexpr int kJournalFormat = 1;

// The journal members that belong to an update, not to a device.
const QStringList kUpdateMembers{QStringLiteral("stage"), QStringLiteral("ended"),
                                 QStringLiteral("image"), QStringLiteral("outcome"),
                                 QStringLiteral("verification")};

bool IsInt16(const QJsonValue& value) {
    if (!value.isDouble()) return false;
    const double v = value.toDouble();
    return v >= std::numeric_limits<std::int16_t>::min() &&
           v <= std::numeric_limits<std::int16_t>::max() && v == std::trunc(v);
}

// What the journal's codec lets through but a device would not take as written.
QString RangeProblem(const QJsonObject& root) {
    const QJsonArray tables = root.value(QStringLiteral("calibrationTables")).toArray();
    for (qsizetype t = 0; t < tables.size(); ++t) {
        const QJsonArray table = tables.at(t).toArray();
        for (qsizetype i = 0; i < table.size(); ++i) {
            if (!IsInt16(table.at(i))) {
                return QStringLiteral("calibration table %1,%2 entry %3 is not a 16-bit number")
                    .arg(t / 3)
                    .arg(t % 3)
                    .arg(i);
            }
        }
    }
    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    const int address = device.value(QStringLiteral("address")).toInt(-1);
    if (address < 1 || address > 247) return QStringLiteral("device address is not 1 to 247");
    const QJsonObject link = root.value(QStringLiteral("savedLink")).toObject();
    for (const char* key : {"protocol", "baudRateCode", "parity"}) {
        const int code = link.value(QLatin1String(key)).toInt(-1);
        if (code < 0 || code > 4 || (QLatin1String(key) == QLatin1String("protocol") && code > 1))
            return QStringLiteral("savedLink %1 is out of range").arg(QLatin1String(key));
    }
    const QJsonObject configuration = root.value(QStringLiteral("configuration")).toObject();
    if (!IsInt16(configuration.value(QStringLiteral("damping")))) {
        return QStringLiteral("damping is not a 16-bit number");
    }
    for (const QJsonValue direction : configuration.value(QStringLiteral("directions")).toArray()) {
        if (direction.toInt(-1) < 0 || direction.toInt(-1) > 255)
            return QStringLiteral("a direction is not a byte");
    }
    return {};
}

}  // namespace

QByteArray BackupText(const DeviceBackup& backup) {
    QJsonObject root = QJsonDocument::fromJson(JournalText(backup.values)).object();
    for (const QString& member : kUpdateMembers) root.remove(member);
    root.insert(QStringLiteral("kind"), kKind);
    root.insert(QStringLiteral("format"), kBackupFormat);
    root.insert(QStringLiteral("identity"),
                QJsonObject{{QStringLiteral("version"), backup.version},
                            {QStringLiteral("product"), backup.product},
                            {QStringLiteral("calibrationStatus"), backup.calibrationStatus}});
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<DeviceBackup> ParseBackup(const QByteArray& text, QString& error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("not JSON: %1 at byte %2")
                    .arg(parseError.errorString())
                    .arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        error = QStringLiteral("not a device backup (not a JSON object)");
        return std::nullopt;
    }
    QJsonObject root = document.object();
    if (root.value(QStringLiteral("kind")).toString() != kKind) {
        error = QStringLiteral("not a device backup (\"kind\" is not \"%1\")").arg(kKind);
        return std::nullopt;
    }
    if (root.value(QStringLiteral("format")).toInt() != kBackupFormat) {
        error = QStringLiteral("backup format %1 is not known (this program reads format %2)")
                    .arg(root.value(QStringLiteral("format")).toVariant().toString())
                    .arg(kBackupFormat);
        return std::nullopt;
    }
    if (const QString problem = RangeProblem(root); !problem.isEmpty()) {
        error = problem;
        return std::nullopt;
    }
    root.insert(QStringLiteral("format"), kJournalFormat);
    root.insert(QStringLiteral("stage"), QStringLiteral("unfinished"));
    QString journalError;
    std::optional<UpdateJournal> values =
        ParseJournal(QJsonDocument(root).toJson(QJsonDocument::Compact), journalError);
    if (!values) {
        error = journalError == QLatin1String("incomplete journal")
                    ? QStringLiteral("incomplete: a member is missing or has the wrong size")
                    : journalError;
        return std::nullopt;
    }
    DeviceBackup backup;
    backup.values = std::move(*values);
    const QJsonObject identity = root.value(QStringLiteral("identity")).toObject();
    backup.version = identity.value(QStringLiteral("version")).toString();
    backup.product = identity.value(QStringLiteral("product")).toString();
    backup.calibrationStatus = identity.value(QStringLiteral("calibrationStatus")).toString();
    return backup;
}

}  // namespace q8
