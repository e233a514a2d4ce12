#include "update/update_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>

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

QString ErrnoText(const char* what, const QString& path) {
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

bool WriteAll(int fd, const QByteArray& content) {
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

template <typename T, std::size_t N>
QJsonArray ArrayOf(const std::array<T, N>& values) {
    QJsonArray array;
    for (const T value : values) array.append(static_cast<double>(value));
    return array;
}

template <typename T, std::size_t N>
bool ReadArray(const QJsonValue& value, std::array<T, N>& out) {
    const QJsonArray array = value.toArray();
    if (array.size() != static_cast<qsizetype>(N)) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const QJsonValue entry = array.at(static_cast<qsizetype>(i));
        if (!entry.isDouble()) return false;
        out[i] = static_cast<T>(entry.toDouble());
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
    journal.deviceType =
        static_cast<std::uint8_t>(device.value(QStringLiteral("deviceType")).toInt());
    journal.serialNumber = device.value(QStringLiteral("serialNumber")).toInt();
    journal.address = static_cast<std::uint8_t>(device.value(QStringLiteral("address")).toInt());
    const QJsonObject link = root.value(QStringLiteral("savedLink")).toObject();
    journal.protocol = link.value(QStringLiteral("protocol")).toInt();
    journal.baudRateCode = link.value(QStringLiteral("baudRateCode")).toInt();
    journal.parity = link.value(QStringLiteral("parity")).toInt();

    const QJsonObject configuration = root.value(QStringLiteral("configuration")).toObject();
    journal.angleOutputRange = configuration.value(QStringLiteral("angleOutputRange")).toInt();
    journal.damping =
        static_cast<std::int16_t>(configuration.value(QStringLiteral("damping")).toInt());
    bool complete =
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

QString WriteFileAtomically(const QString& path, const QByteArray& content) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("cannot create the folder ") + folder;

    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() +
                                             QStringLiteral(".XXXXXX"));
    Descriptor file(::mkstemp(temporary.data()));
    const QString temporaryName = QFile::decodeName(temporary);
    if (file.get() < 0) return ErrnoText("cannot create", temporaryName);
    const auto fail = [&](const char* what) {
        const QString text = ErrnoText(what, temporaryName);
        ::unlink(temporary.constData());
        return text;
    };
    if (!WriteAll(file.get(), content)) return fail("cannot write");
    if (::fsync(file.get()) != 0) return fail("cannot flush");
    if (::close(file.release()) != 0) return fail("cannot close");
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        return fail("cannot rename");
    }
    // The rename itself reaches the disk with the folder.
    Descriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0) {
        return ErrnoText("cannot flush the folder", folder);
    }
    return {};
}

std::vector<StoredJournal> UnfinishedJournals(const QString& folder) {
    std::vector<StoredJournal> found;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("Q8-*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QString error;
        std::optional<UpdateJournal> journal = ParseJournal(file.readAll(), error);
        if (journal && journal->stage == UpdateJournal::Stage::Unfinished) {
            found.push_back({dir.filePath(name), std::move(*journal)});
        }
    }
    std::sort(found.begin(), found.end(), [](const StoredJournal& a, const StoredJournal& b) {
        return a.journal.created > b.journal.created;
    });
    return found;
}

}  // namespace q8
