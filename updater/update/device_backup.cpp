/*
 * Turns a device backup into indented JSON text and back. The backup's own kind, format and
 * creation time sit beside the record's fields in one root object, and WriteRecord and ReadRecord
 * handle the record. Parsing checks syntax, kind and format in that order before it reads the
 * record, and the first failure ends it.
 */
#include "update/device_backup.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace q8 {

namespace {

const QString kKind = QStringLiteral("q8-device-backup");
// Compared for equality on reading, so a changed number makes this program refuse backups written
// under the old one.
constexpr int kBackupFormat = 1;

}  // namespace

QByteArray BackupText(const DeviceBackup& backup) {
    QJsonObject root{{QStringLiteral("kind"), kKind},
                     {QStringLiteral("format"), kBackupFormat},
                     {QStringLiteral("created"), backup.created.toString(Qt::ISODateWithMs)}};
    WriteRecord(backup.record, root);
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
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("kind")).toString() != kKind) {
        error = QStringLiteral("not a device backup (\"kind\" is not \"%1\")").arg(kKind);
        return std::nullopt;
    }
    // A missing or non-numeric format reads as 0 and is refused here too.
    if (root.value(QStringLiteral("format")).toInt() != kBackupFormat) {
        error = QStringLiteral("backup format %1 is not known (this program reads format %2)")
                    .arg(root.value(QStringLiteral("format")).toVariant().toString())
                    .arg(kBackupFormat);
        return std::nullopt;
    }
    std::optional<DeviceRecord> record = ReadRecord(root, error);
    if (!record) return std::nullopt;
    DeviceBackup backup;
    // A missing or malformed time is no error: the backup is returned with an invalid QDateTime.
    backup.created =
        QDateTime::fromString(root.value(QStringLiteral("created")).toString(), Qt::ISODateWithMs);
    backup.record = std::move(*record);
    return backup;
}

}  // namespace q8
