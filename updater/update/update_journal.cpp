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

namespace q8 {

namespace {

constexpr int kFormat = 1;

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

// A number the type holds: whole and in range for integer types (a cast of any other double
// to an integer is undefined).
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
    }
    return static_cast<T>(number);
}

template <typename T>
bool ReadNumber(const QJsonValue& value, T& out) {
    const std::optional<T> number = NumberAs<T>(value);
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
    if (journal.transferBaudRateCode) {
        link.insert(QStringLiteral("transferBaudRateCode"), *journal.transferBaudRateCode);
    }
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

    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    // A value out of its type's range is a damaged journal, not one to cut to size: the
    // restore would give the device another address or serial number.
    bool complete =
        ReadNumber(device.value(QStringLiteral("deviceType")), journal.deviceType) &&
        ReadNumber(device.value(QStringLiteral("serialNumber")), journal.serialNumber) &&
        ReadNumber(device.value(QStringLiteral("address")), journal.address);
    const QJsonObject link = root.value(QStringLiteral("savedLink")).toObject();
    journal.protocol = link.value(QStringLiteral("protocol")).toInt();
    journal.baudRateCode = link.value(QStringLiteral("baudRateCode")).toInt();
    journal.parity = link.value(QStringLiteral("parity")).toInt();
    // Absent (an older journal): the device was left at its own rate. It only says where to
    // look first, so a value that is no rate code is passed over, not the journal refused.
    const std::optional<std::int32_t> transfer =
        NumberAs<std::int32_t>(link.value(QStringLiteral("transferBaudRateCode")));
    if (transfer && *transfer >= 0 && *transfer <= 4) journal.transferBaudRateCode = transfer;

    const QJsonObject configuration = root.value(QStringLiteral("configuration")).toObject();
    journal.angleOutputRange = configuration.value(QStringLiteral("angleOutputRange")).toInt();
    complete =
        complete && ReadNumber(configuration.value(QStringLiteral("damping")), journal.damping) &&
        ReadArray(configuration.value(QStringLiteral("angleOffsets")), journal.angleOffsets) &&
        ReadArray(configuration.value(QStringLiteral("directions")), journal.directions);

    const QJsonArray tables = root.value(QStringLiteral("calibrationTables")).toArray();
    complete = complete && tables.size() == kCalibrationTableCount;
    for (qsizetype t = 0; complete && t < tables.size(); ++t) {
        complete = ReadArray(tables.at(t), journal.calibrationTables[static_cast<std::size_t>(t)]);
    }
    if (!complete || journal.address == 0) {
        error = QStringLiteral("incomplete journal");
        return std::nullopt;
    }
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

std::vector<StoredJournal> UnfinishedJournals(const QString& folder,
                                              std::vector<UnreadableJournal>* unreadable,
                                              FileCalls& calls) {
    std::vector<StoredJournal> found;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("Q8-*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const FileReading reading = ReadWholeFile(path, calls);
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
