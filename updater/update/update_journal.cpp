/*
 * Turns an update journal into JSON text and back, gives it a file name, creates the file and
 * finds the journals in a folder that still call for a resume. JournalText and ParseJournal mirror
 * each other field by field, with the device record delegated to WriteRecord and ReadRecord on the
 * same root object, so a field added to one has to be added to the other. Creation goes through
 * JournalText, and the folder scan through ParseJournal. No state is kept between calls; disk
 * access for journal contents goes through the FileCalls passed in.
 */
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

// Written into each journal and compared for equality on reading, so raising it makes ParseJournal
// refuse the journals already on disk.
constexpr int kFormat = 1;
constexpr int kMostJournalsASecond = 100;

// The inverse of StageText; the two must name the same stages. The match is exact, and a missing
// stage arrives as an empty string, so it gives nullopt and the journal is refused instead of
// being taken for some default stage.
std::optional<UpdateJournal::Stage> StageOf(const QString& text) {
    if (text == QLatin1String("unfinished")) return UpdateJournal::Stage::Unfinished;
    if (text == QLatin1String("finished")) return UpdateJournal::Stage::Finished;
    if (text == QLatin1String("abandoned")) return UpdateJournal::Stage::Abandoned;
    if (text == QLatin1String("link-changed")) return UpdateJournal::Stage::LinkChanged;
    return std::nullopt;
}

// The transfer rate beside the saved link. Absent (an older journal, or an update without the
// fast transfer): the device was left at its own rate. It only says where to look first, so a
// value that is no rate code is passed over, not the journal refused.
std::optional<std::int32_t> TransferRateOf(const QJsonObject& root) {
    // A missing savedLink becomes an empty object and then an undefined value, so older journals
    // need no check of their own here.
    const QJsonValue value = root.value(QStringLiteral("savedLink"))
                                 .toObject()
                                 .value(QStringLiteral("transferBaudRateCode"));
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles: 3.0 gives 3, while 2.5, -1 and 5 give nullopt. Checking the
    // range first keeps the cast below defined.
    if (number != std::floor(number) || number < 0 || number > 4) return std::nullopt;
    return static_cast<std::int32_t>(number);
}

// The port the update ran on. Absent in older journals; like the transfer rate it only says
// where to look, so a value that is no short text is passed over, not the journal refused.
QString PortOf(const QJsonObject& root) {
    constexpr qsizetype kLongestPort = 4096;  // PATH_MAX
    const QJsonValue value = root.value(QStringLiteral("port"));
    if (!value.isString()) return {};
    const QString port = value.toString().trimmed();
    // A text that is too long is dropped, not cut: the first part of a path would name a different
    // port.
    return port.size() <= kLongestPort ? port : QString();
}

}  // namespace

QString StageText(UpdateJournal::Stage stage) {
    switch (stage) {
        case UpdateJournal::Stage::Finished:
            return QStringLiteral("finished");
        case UpdateJournal::Stage::Abandoned:
            return QStringLiteral("abandoned");
        case UpdateJournal::Stage::LinkChanged:
            return QStringLiteral("link-changed");
        case UpdateJournal::Stage::Unfinished:
            // Leaves the switch for the return below, which also covers a value outside the enum:
            // such a journal would still be found by UnfinishedJournals.
            break;
    }
    return QStringLiteral("unfinished");
}

QByteArray JournalText(const UpdateJournal& journal) {
    QJsonObject root{
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("stage"), StageText(journal.stage)},
        {QStringLiteral("created"), journal.created.toString(Qt::ISODateWithMs)},
        {QStringLiteral("ended"),
         journal.ended.isValid() ? journal.ended.toString(Qt::ISODateWithMs) : QString()},
        {QStringLiteral("image"), journal.image},
        {QStringLiteral("outcome"), journal.outcome},
        {QStringLiteral("verification"), journal.verification}};
    if (!journal.port.isEmpty()) root.insert(QStringLiteral("port"), journal.port);
    WriteRecord(journal.record, root);
    // Has to follow WriteRecord, which fills root. toObject returns a copy, so the link is taken
    // out, extended and inserted again; inserting a new object with only the rate would lose the
    // link fields already there.
    if (journal.transferBaudRateCode) {
        QJsonObject link = root.value(QStringLiteral("savedLink")).toObject();
        link.insert(QStringLiteral("transferBaudRateCode"), *journal.transferBaudRateCode);
        root.insert(QStringLiteral("savedLink"), link);
    }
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
    // toInt gives 0 for a field that is missing or no number, so JSON without a format is refused
    // here too.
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
    // A time that can't be parsed becomes an invalid QDateTime and does not refuse the journal.
    // For ended that is the normal case: JournalText writes an empty string until the journal is
    // marked.
    journal.created =
        QDateTime::fromString(root.value(QStringLiteral("created")).toString(), Qt::ISODateWithMs);
    journal.ended =
        QDateTime::fromString(root.value(QStringLiteral("ended")).toString(), Qt::ISODateWithMs);
    std::optional<DeviceRecord> record = ReadRecord(root, error);
    if (!record) return std::nullopt;
    journal.record = std::move(*record);
    // Its tables were never read: nothing to write into a device.
    if (journal.stage == UpdateJournal::Stage::LinkChanged) journal.record.complete = false;
    journal.transferBaudRateCode = TransferRateOf(root);
    journal.port = PortOf(root);
    journal.image = root.value(QStringLiteral("image")).toString();
    journal.outcome = root.value(QStringLiteral("outcome")).toString();
    journal.verification = root.value(QStringLiteral("verification")).toString();
    return journal;
}

QString DefaultJournalFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, so the folder never depends on the
    // directory the program was started in.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/Q8FirmwareUpdater/backups");
}

// The name resolves to whole seconds: serial number 1234 at 14:07:09 gives a name that starts with
// Q8-1234- and ends in -140709.json. Telling apart two journals of the same second is left to
// CreateJournalFile.
QString JournalFileName(std::int32_t serialNumber, const QDateTime& when) {
    return QStringLiteral("Q8-%1-%2.json")
        .arg(serialNumber)
        .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

JournalCreation CreateJournalFile(const QString& folder, const UpdateJournal& journal,
                                  FileCalls& calls) {
    const QDir dir(folder);
    const QString name = JournalFileName(journal.record.identity.serialNumber, journal.created);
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
        // Another name is tried only when this one was taken; any other failure ends the search
        // and is returned with the path it happened at.
        if (created.outcome == FileCreation::Outcome::Failed) return creation;
    }
    // Reached when all the names were taken: path and error are those of the last try.
    return creation;
}

std::vector<StoredJournal> UnfinishedJournals(const QString& folder,
                                              std::vector<UnreadableJournal>* unreadable,
                                              FileCalls& calls) {
    std::vector<StoredJournal> found;
    const QDir dir(folder);
    // The pattern also matches the numbered names such as -2.json. A folder that does not exist
    // gives an empty list, so a first run finds nothing and reports nothing.
    const QStringList names = dir.entryList({QStringLiteral("Q8-*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const FileReading reading = ReadWholeFile(path, FileKind::Journal, calls);
        // Removed since the folder was listed: nothing to report.
        if (reading.outcome == FileReading::Outcome::Missing) continue;
        // Starts as the read's own error, which stands if the file could not be read; ParseJournal
        // replaces it when the content is no journal.
        QString error = reading.error;
        std::optional<UpdateJournal> journal;
        if (reading.outcome == FileReading::Outcome::Read) {
            journal = ParseJournal(reading.content, error);
        }
        if (!journal) {
            if (unreadable) unreadable->push_back({path, error});
            continue;
        }
        // Finished and abandoned journals are passed over without a report, as they leave nothing
        // to put back.
        if (journal->stage == UpdateJournal::Stage::Unfinished ||
            journal->stage == UpdateJournal::Stage::LinkChanged) {
            found.push_back({path, std::move(*journal)});
        }
    }
    // Sorted by the time inside the journal, since the listing's name order puts the serial number
    // first. The comparison must stay strict for std::sort; journals with equal times come in no
    // particular order.
    std::sort(found.begin(), found.end(), [](const StoredJournal& a, const StoredJournal& b) {
        return a.journal.created > b.journal.created;
    });
    return found;
}

}  // namespace q8
