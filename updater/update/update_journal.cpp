#include "update/update_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "update/saved_value_checks.h"

namespace q8 {

namespace {

constexpr int kFormat = 1;
constexpr int kMostJournalsASecond = 100;

QString StageText(UpdateJournal::Stage stage) {
    switch (stage) {
        case UpdateJournal::Stage::Finished:
            return QStringLiteral("finished");
        case UpdateJournal::Stage::Abandoned:
            return QStringLiteral("abandoned");
        case UpdateJournal::Stage::Unfinished:
            break;
    }
    return QStringLiteral("unfinished");
}

std::optional<UpdateJournal::Stage> StageOf(const QString& text) {
    if (text == QLatin1String("unfinished")) return UpdateJournal::Stage::Unfinished;
    if (text == QLatin1String("finished")) return UpdateJournal::Stage::Finished;
    if (text == QLatin1String("abandoned")) return UpdateJournal::Stage::Abandoned;
    return std::nullopt;
}

template <typename T, std::size_t N>
QJsonArray ArrayOf(const std::array<T, N>& values) {
    QJsonArray array;
    for (const T value : values) array.append(static_cast<double>(value));
    return array;
}

// The device's values, each checked against its range (update/saved_value_checks.h).
bool ReadDeviceValues(const QJsonObject& root, UpdateJournal& journal, QString& error) {
    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    const QJsonObject link = root.value(QStringLiteral("savedLink")).toObject();
    const QJsonObject configuration = root.value(QStringLiteral("configuration")).toObject();
    const auto deviceType = CheckedDeviceType(device, error);
    if (!deviceType) return false;
    const auto serialNumber = CheckedSerialNumber(device, error);
    if (!serialNumber) return false;
    const auto address = CheckedAddress(device, error);
    if (!address) return false;
    const auto protocol = CheckedProtocol(link, error);
    if (!protocol) return false;
    const auto baudRateCode = CheckedBaudRateCode(link, error);
    if (!baudRateCode) return false;
    const auto parity = CheckedParityCode(link, error);
    if (!parity) return false;
    const auto range = CheckedAngleOutputRange(configuration, error);
    if (!range) return false;
    const auto offsets = CheckedAngleOffsets(configuration, error);
    if (!offsets) return false;
    const auto damping = CheckedDamping(configuration, error);
    if (!damping) return false;
    const auto directions = CheckedDirections(configuration, error);
    if (!directions) return false;
    const auto tables = CheckedCalibrationTables(root, error);
    if (!tables) return false;
    journal.deviceType = *deviceType;
    journal.serialNumber = *serialNumber;
    journal.address = *address;
    journal.protocol = *protocol;
    journal.baudRateCode = *baudRateCode;
    journal.parity = *parity;
    journal.angleOutputRange = *range;
    journal.angleOffsets = *offsets;
    journal.damping = *damping;
    journal.directions = *directions;
    journal.calibrationTables = *tables;
    return true;
}

}  // namespace

QByteArray JournalText(const UpdateJournal& journal) {
    QJsonObject device{{QStringLiteral("deviceType"), journal.deviceType},
                       {QStringLiteral("serialNumber"), journal.serialNumber},
                       {QStringLiteral("address"), journal.address}};
    QJsonObject link{{QStringLiteral("protocol"), journal.protocol},
                     {QStringLiteral("baudRateCode"), journal.baudRateCode},
                     {QStringLiteral("parity"), journal.parity}};
    QJsonObject configuration{{QStringLiteral("angleOutputRange"), journal.angleOutputRange},
                              {QStringLiteral("angleOffsets"), ArrayOf(journal.angleOffsets)},
                              {QStringLiteral("damping"), journal.damping},
                              {QStringLiteral("directions"), ArrayOf(journal.directions)}};
    QJsonArray tables;
    for (const auto& table : journal.calibrationTables) tables.append(ArrayOf(table));
    QJsonObject root{
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("stage"), StageText(journal.stage)},
        {QStringLiteral("created"), journal.created.toString(Qt::ISODateWithMs)},
        {QStringLiteral("ended"),
         journal.ended.isValid() ? journal.ended.toString(Qt::ISODateWithMs) : QString()},
        {QStringLiteral("device"), device},
        {QStringLiteral("savedLink"), link},
        {QStringLiteral("configuration"), configuration},
        {QStringLiteral("calibrationTables"), tables},
        {QStringLiteral("image"), journal.image},
        {QStringLiteral("outcome"), journal.outcome},
        {QStringLiteral("verification"), journal.verification}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<UpdateJournal> ParseJournal(const QByteArray& text, QString& error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("not a journal: ") + parseError.errorString();
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toInt() != kFormat) {
        error = QStringLiteral("unknown journal format");
        return std::nullopt;
    }
    UpdateJournal journal;
    const std::optional<UpdateJournal::Stage> stage =
        StageOf(root.value(QStringLiteral("stage")).toString());
    if (!stage) {
        error = QStringLiteral("unknown stage");
        return std::nullopt;
    }
    journal.stage = *stage;
    journal.created =
        QDateTime::fromString(root.value(QStringLiteral("created")).toString(), Qt::ISODateWithMs);
    journal.ended =
        QDateTime::fromString(root.value(QStringLiteral("ended")).toString(), Qt::ISODateWithMs);

    if (!ReadDeviceValues(root, journal, error)) return std::nullopt;
    journal.image = root.value(QStringLiteral("image")).toString();
    journal.outcome = root.value(QStringLiteral("outcome")).toString();
    journal.verification = root.value(QStringLiteral("verification")).toString();
    return journal;
}

QString DefaultJournalFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/Q8FirmwareUpdater/backups");
}

QString JournalFileName(std::int32_t serialNumber, const QDateTime& when) {
    return QStringLiteral("Q8-%1-%2.json")
        .arg(serialNumber)
        .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QString SavedValuesProblem(const UpdateJournal& journal) {
    QString error;
    if (ParseJournal(JournalText(journal), error)) return {};
    return error;
}

JournalCreation CreateJournalFile(const QString& folder, const UpdateJournal& journal,
                                  FileCalls& calls) {
    const QDir dir(folder);
    const QString name = JournalFileName(journal.serialNumber, journal.created);
    const QByteArray content = JournalText(journal);
    JournalCreation creation;
    // Two updates of one device within a second get a file each, also from two processes.
    for (int n = 1; n <= kMostJournalsASecond; ++n) {
        creation.path =
            dir.filePath(n == 1 ? name
                                : QString(name).replace(QStringLiteral(".json"),
                                                        QStringLiteral("-%1.json").arg(n)));
        const FileCreation created =
            CreateFileExclusively(creation.path, content, FileKind::Journal, calls);
        creation.error = created.error;
        if (created.outcome == FileCreation::Outcome::Created) return creation;
        if (created.outcome == FileCreation::Outcome::Failed) return creation;
    }
    return creation;
}

std::vector<StoredJournal> UnfinishedJournals(const QString& folder,
                                              std::vector<UnreadableJournal>* unreadable,
                                              FileCalls& calls) {
    std::vector<StoredJournal> found;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("Q8-*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const FileReading reading = ReadWholeFile(path, FileKind::Journal, calls);
        // Removed since the folder was listed: nothing to report.
        if (reading.outcome == FileReading::Outcome::Missing) continue;
        QString error = reading.error;
        std::optional<UpdateJournal> journal;
        if (reading.outcome == FileReading::Outcome::Read) {
            journal = ParseJournal(reading.content, error);
        }
        if (!journal) {
            if (unreadable) unreadable->push_back({path, error});
            continue;
        }
        if (journal->stage == UpdateJournal::Stage::Unfinished) {
            found.push_back({path, std::move(*journal)});
        }
    }
    std::sort(found.begin(), found.end(), [](const StoredJournal& a, const StoredJournal& b) {
        return a.journal.created > b.journal.created;
    });
    return found;
}

}  // namespace q8
