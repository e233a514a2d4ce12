#include "update/device_backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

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
    root.insert(QStringLiteral("format"), kJournalFormat);
    root.insert(QStringLiteral("stage"), QStringLiteral("unfinished"));
    // The journal's reader checks every device value against its range.
    std::optional<UpdateJournal> values =
        ParseJournal(QJsonDocument(root).toJson(QJsonDocument::Compact), error);
    if (!values) return std::nullopt;
    DeviceBackup backup;
    backup.values = std::move(*values);
    const QJsonObject identity = root.value(QStringLiteral("identity")).toObject();
    backup.version = identity.value(QStringLiteral("version")).toString();
    backup.product = identity.value(QStringLiteral("product")).toString();
    backup.calibrationStatus = identity.value(QStringLiteral("calibrationStatus")).toString();
    return backup;
}

}  // namespace q8
