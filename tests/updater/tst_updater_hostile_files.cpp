// Files and paths put where the programs' files belong, as a careless or hostile neighbour on
// a shared machine would: links to other users' files, links in /tmp-like folders, dangling
// links, chains of links, pipes, devices, folders, huge and empty files, journals and backups
// with values out of range, a settings file with a byte-order mark. Each is refused with a
// message that names the file and the reason, and nothing else on disk changes.
//
// The tests run as root, where permissions stop nothing: another user's link is presented
// through the file calls' ownership facts instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <functional>

#include "core/durable_file.h"
#include "core/settings_store.h"
#include "core_test_support.h"
#include "update/device_backup.h"
#include "update/update_journal.h"

using namespace q8;
using q8::test::CoreFixture;
using q8::test::LogLines;

namespace {

constexpr uid_t kOtherUser = 4242;

// The real calls, except that the paths listed belong to another user.
class OwnershipCalls : public FileCalls {
  public:
    QSet<QString> othersPaths;
    QStringList flushedFolders;  // folders opened to be flushed, in order

    int Lstat(const char* path, struct stat* status) override {
        return Owned(FileCalls::Lstat(path, status), path, status);
    }
    int Stat(const char* path, struct stat* status) override {
        return Owned(FileCalls::Stat(path, status), path, status);
    }
    int Open(const char* path, int flags, mode_t mode) override {
        if ((flags & O_DIRECTORY) != 0) flushedFolders << QString::fromLocal8Bit(path);
        return FileCalls::Open(path, flags, mode);
    }

  private:
    int Owned(int result, const char* path, struct stat* status) const {
        if (result == 0 && othersPaths.contains(QDir::cleanPath(QString::fromLocal8Bit(path)))) {
            status->st_uid = kOtherUser;
        }
        return result;
    }
};

// Everything under root as text: kind, mode, content digest or link target.
QMap<QString, QString> Tree(const QString& root) {
    QMap<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) continue;
        QString entry = QString::number(status.st_mode, 8);
        if (S_ISLNK(status.st_mode)) {
            entry += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
        } else if (S_ISREG(status.st_mode) && status.st_size > (1 << 20)) {
            // A huge file of a test is sparse: its size and time stand for it.
            entry += QStringLiteral(" %1 bytes at %2").arg(status.st_size).arg(status.st_mtime);
        } else if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                entry +=
                    QLatin1Char(' ') +
                    QString::fromLatin1(
                        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
            }
        }
        tree.insert(QDir(root).relativeFilePath(path), entry);
    }
    return tree;
}

void Write(const QString& path, const QByteArray& content, mode_t mode = 0644) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void Link(const QString& target, const QString& link) {
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
             0);
}

mode_t ModeOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// A journal whose every value is in range and none at its default.
UpdateJournal GoodJournal() {
    UpdateJournal journal;
    journal.created = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    journal.record.identity.deviceType = 4;
    journal.record.identity.serialNumber = 4711;
    journal.record.link.address = 17;
    journal.record.link.framing = Framing::Modbus;
    journal.record.link.baudRate = BaudRate::B19200;
    journal.record.link.parity = Parity::Even;
    journal.record.configuration.angleOutputRange = 2;
    journal.record.configuration.angleOffsets = {1.25, -0.5, 12.001};
    journal.record.configuration.damping = 250;
    journal.record.configuration.directions = {1, 0, 1};
    for (std::size_t t = 0; t < journal.record.tables.size(); ++t) {
        for (std::size_t i = 0; i < journal.record.tables[t].size(); ++i) {
            journal.record.tables[t][i] = static_cast<std::int32_t>(t * 100 + i) - 300;
        }
    }
    journal.image = QStringLiteral("DEFAULT");
    return journal;
}

// Sets (or with an undefined value removes) the member at a path like "savedLink/parity" or
// "calibrationTables/2/5".
QJsonValue Changed(QJsonValue node, QStringList path, const QJsonValue& value) {
    if (path.isEmpty()) return value;
    const QString step = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const qsizetype i = step.toInt();
        array[i] = Changed(array.at(i), path, value);
        return array;
    }
    QJsonObject object = node.toObject();
    if (path.isEmpty() && value.isUndefined()) {
        object.remove(step);
    } else {
        object[step] = Changed(object.value(step), path, value);
    }
    return object;
}

QByteArray WithMember(const QByteArray& text, const QString& path, const QJsonValue& value) {
    const QJsonValue root =
        Changed(QJsonDocument::fromJson(text).object(), path.split(QLatin1Char('/')), value);
    return QJsonDocument(root.toObject()).toJson();
}

}  // namespace

class TestUpdaterHostileFiles : public QObject {
    Q_OBJECT

  private slots:
    // Writing a backup, a journal or any other file at a path someone may have prepared: each
    // refusal names the path and the reason and leaves every file, link and folder as it was.
    void hostileWriteTargetsAreRefused_data() {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("says");
        const auto row = [](const char* scene, const char* says) {
            QTest::newRow(scene) << QString::fromLatin1(scene) << QString::fromLatin1(says);
        };
        row("another user's link in a shared folder", "belongs to another user (uid 4242)");
        row("own link in a shared folder", "a folder anyone can write to");
        row("own link to another user's file", "belongs to another user (uid 4242)");
        row("link to another user's link", "belongs to another user (uid 4242)");
        row("dangling link", "which does not exist");
        row("link to a folder", "is a folder, not a plain file");
        row("link to a device", "is a device, not a plain file");
        row("pipe in place of the file", "is a pipe (FIFO), not a plain file");
        row("folder in place of the file", "is a folder, not a plain file");
        row("chain of ten links", "more than 8 symbolic links in a row");
        row("another user's file in a shared folder", "belongs to another user (uid 4242)");
    }

    void hostileWriteTargetsAreRefused() {
        QFETCH(QString, scene);
        QFETCH(QString, says);
        QTemporaryDir root;
        OwnershipCalls calls;
        const QString shared = root.filePath(QStringLiteral("shared"));
        const QString home = root.filePath(QStringLiteral("home"));
        const QString victim = home + QStringLiteral("/.bashrc");
        QVERIFY(QDir().mkpath(shared) && QDir().mkpath(home));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        Write(victim, "victim's own\n", 0600);
        const QString inShared = shared + QStringLiteral("/backup.json");
        const QString inHome = home + QStringLiteral("/backup.json");
        QString path = inHome;

        if (scene == QLatin1String("another user's link in a shared folder")) {
            Link(victim, inShared);
            calls.othersPaths << inShared;
            path = inShared;
        } else if (scene == QLatin1String("own link in a shared folder")) {
            Link(victim, inShared);
            path = inShared;
        } else if (scene == QLatin1String("own link to another user's file")) {
            Link(victim, inHome);
            calls.othersPaths << victim;
        } else if (scene == QLatin1String("link to another user's link")) {
            const QString theirs = home + QStringLiteral("/theirs");
            Link(victim, theirs);
            Link(theirs, inHome);
            calls.othersPaths << theirs;
        } else if (scene == QLatin1String("dangling link")) {
            Link(home + QStringLiteral("/not-yet"), inHome);
        } else if (scene == QLatin1String("link to a folder")) {
            Link(shared, inHome);
        } else if (scene == QLatin1String("link to a device")) {
            Link(QStringLiteral("/dev/null"), inHome);
        } else if (scene == QLatin1String("pipe in place of the file")) {
            QCOMPARE(::mkfifo(QFile::encodeName(inHome).constData(), 0600), 0);
        } else if (scene == QLatin1String("folder in place of the file")) {
            QVERIFY(QDir().mkpath(inHome));
        } else if (scene == QLatin1String("chain of ten links")) {
            QString previous = victim;
            for (int i = 0; i < 9; ++i) {
                const QString next = home + QStringLiteral("/link%1").arg(i);
                Link(previous, next);
                previous = next;
            }
            Link(previous, inHome);
        } else if (scene == QLatin1String("another user's file in a shared folder")) {
            Write(inShared, "someone else's\n", 0644);
            calls.othersPaths << inShared;
            path = inShared;
        }

        const QMap<QString, QString> before = Tree(root.path());
        for (const FileKind kind : {FileKind::Backup, FileKind::Settings}) {
            const QString error = WriteFileAtomically(path, "{}\n", kind, calls);
            QVERIFY2(error.contains(path) && error.contains(says), qPrintable(error));
            QCOMPARE(Tree(root.path()), before);
        }
        const QString error = ReplaceFileAtomically(path, "{}\n", FileKind::ActivityLog, calls);
        QVERIFY2(error.contains(path) && error.contains(says), qPrintable(error));
        QCOMPARE(Tree(root.path()), before);
    }

    // Links of the user's own, outside shared folders, are written through: the file at the end
    // gets the content and keeps its mode, the links stay links, and nothing else changes.
    void ownLinksAreWrittenThrough() {
        QTemporaryDir root;
        OwnershipCalls calls;
        const QString target = root.filePath(QStringLiteral("real/settings.ini"));
        const QString middle = root.filePath(QStringLiteral("middle.ini"));
        const QString path = root.filePath(QStringLiteral("config/settings.ini"));
        Write(target, "old\n", 0640);
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("config"))));
        Link(target, middle);
        Link(QStringLiteral("../middle.ini"), path);  // relative, as users make them
        QMap<QString, QString> expected = Tree(root.path());

        QCOMPARE(WriteFileAtomically(path, "new\n", FileKind::Settings, calls), QString());

        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("new\n"));
        QCOMPARE(ModeOf(target), mode_t{0640});
        QMap<QString, QString> after = Tree(root.path());
        expected.remove(QStringLiteral("real/settings.ini"));
        after.remove(QStringLiteral("real/settings.ini"));
        QCOMPARE(after, expected);
    }

    // Journals and backups are the user's alone: new folders 0700 (each flushed into its
    // parent), new files 0600, and a replaced journal loses any access others had. Other files
    // keep the mode they had.
    void modesOfNewAndReplacedFiles() {
        QTemporaryDir root;
        OwnershipCalls calls;
        const mode_t mask = ::umask(022);
        const QString journal = root.filePath(QStringLiteral("a/b/Q8-1.json"));
        QCOMPARE(WriteFileAtomically(journal, "{}", FileKind::Journal, calls), QString());
        QCOMPARE(ModeOf(root.filePath(QStringLiteral("a"))), mode_t{0700});
        QCOMPARE(ModeOf(root.filePath(QStringLiteral("a/b"))), mode_t{0700});
        QCOMPARE(ModeOf(journal), mode_t{0600});
        // Each new folder with its parent, then the file's own folder after the rename.
        QCOMPARE(calls.flushedFolders, QStringList({root.path(), root.filePath(QStringLiteral("a")),
                                                    root.filePath(QStringLiteral("a/b"))}));

        QCOMPARE(::chmod(QFile::encodeName(journal).constData(), 0644), 0);
        QCOMPARE(WriteFileAtomically(journal, "{ }", FileKind::Journal, calls), QString());
        QCOMPARE(ModeOf(journal), mode_t{0600});

        const QString log = root.filePath(QStringLiteral("Activity.log"));
        QCOMPARE(ReplaceFileAtomically(log, "new", FileKind::ActivityLog, calls), QString());
        QCOMPARE(ModeOf(log), mode_t{0644});  // 0666 less the umask
        QCOMPARE(::chmod(QFile::encodeName(log).constData(), 0604), 0);
        QCOMPARE(ReplaceFileAtomically(log, "newer", FileKind::ActivityLog, calls), QString());
        QCOMPARE(ModeOf(log), mode_t{0604});
        ::umask(mask);
    }

    // Reading: a plain file of the kind's size or a reason naming the file, at once (a pipe
    // without a writer would hold a blocking open for ever).
    void hostileFilesAreNotRead_data() {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<FileKind>("kind");
        QTest::addColumn<QString>("says");
        const auto row = [](const char* scene, FileKind kind, const char* says) {
            QTest::newRow(scene) << QString::fromLatin1(scene) << kind << QString::fromLatin1(says);
        };
        row("pipe", FileKind::Journal, "is a pipe (FIFO), not a plain file");
        row("link to a pipe", FileKind::Backup, "is a pipe (FIFO), not a plain file");
        row("endless device", FileKind::Backup, "is a device, not a plain file");
        row("folder", FileKind::Journal, "is a folder, not a plain file");
        row("huge file", FileKind::Backup,
            "is 1073741824 bytes long; a device backup is at most 524288 bytes");
        row("large settings file", FileKind::Settings,
            "is 65537 bytes long; a settings file is at most 65536 bytes");
        row("empty journal", FileKind::Journal, "the file is empty");
        row("empty image", FileKind::Image, "is 0 bytes long; a firmware image is 32768 bytes");
        row("short image", FileKind::Image, "is 32767 bytes long; a firmware image is 32768 bytes");
        row("long image", FileKind::Image, "is 32769 bytes long; a firmware image is 32768 bytes");
        row("dangling link", FileKind::Journal, "there is no such file");
    }

    void hostileFilesAreNotRead() {
        QFETCH(QString, scene);
        QFETCH(FileKind, kind);
        QFETCH(QString, says);
        QTemporaryDir root;
        QString path = root.filePath(QStringLiteral("file"));
        if (scene == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (scene == QLatin1String("link to a pipe")) {
            const QString pipe = root.filePath(QStringLiteral("pipe"));
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            Link(pipe, path);
        } else if (scene == QLatin1String("endless device")) {
            path = QStringLiteral("/dev/zero");
        } else if (scene == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (scene == QLatin1String("huge file")) {
            Write(path, {});
            QVERIFY(QFile::resize(path, qint64{1} << 30));  // sparse: no disk taken
        } else if (scene == QLatin1String("large settings file")) {
            Write(path, QByteArray(kLargestSettingsFile + 1, ';'));
        } else if (scene.startsWith(QLatin1String("empty"))) {
            Write(path, {});
        } else if (scene == QLatin1String("short image")) {
            Write(path, QByteArray(kFirmwareImageBytes - 1, '\x5A'));
        } else if (scene == QLatin1String("long image")) {
            Write(path, QByteArray(kFirmwareImageBytes + 1, '\x5A'));
        } else if (scene == QLatin1String("dangling link")) {
            Link(root.filePath(QStringLiteral("gone")), path);
        }
        const QMap<QString, QString> before = Tree(root.path());
        const FileReading reading = ReadWholeFile(path, kind);
        QVERIFY(reading.outcome != FileReading::Outcome::Read);
        QVERIFY(reading.content.isEmpty());
        QVERIFY2(reading.error.contains(path) && reading.error.contains(says),
                 qPrintable(reading.error));
        QCOMPARE(Tree(root.path()), before);

        // A right one of the kind is read whole.
        const QByteArray right =
            kind == FileKind::Image ? QByteArray(kFirmwareImageBytes, '\1') : QByteArray("[x]\n");
        const QString good = root.filePath(QStringLiteral("good"));
        Write(good, right);
        const FileReading goodReading = ReadWholeFile(good, kind);
        QCOMPARE(goodReading.outcome, FileReading::Outcome::Read);
        QCOMPARE(goodReading.content, right);
    }

    // Every device value of a journal or a backup is checked against its range, and a missing
    // one is an error: the record is refused with the member and the reason.
    void outOfRangeRecordsAreRefused_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");  // undefined: the member removed
        QTest::addColumn<QString>("says");
        const auto row = [](const char* member, const QJsonValue& value, const char* says) {
            QTest::newRow(qPrintable(QStringLiteral("%1 = %2").arg(
                QLatin1String(member),
                value.isUndefined()
                    ? QStringLiteral("missing")
                    : QString::fromUtf8(
                          QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)))))
                << QString::fromLatin1(member) << value << QString::fromLatin1(says);
        };
        row("calibrationTables/2/5", 70000,
            "calibration table 0,2 entry 5 is 70000, not a 16-bit number (-32768 to 32767)");
        row("calibrationTables/8/36", -32769, "calibration table 2,2 entry 36 is -32769");
        row("calibrationTables/0/0", 1.5, "calibration table 0,0 entry 0 is 1.5");
        row("calibrationTables/4", QJsonArray{1, 2}, "calibration table 1,1 is not a list of 37");
        row("calibrationTables", QJsonValue(QJsonValue::Undefined), "calibrationTables is missing");
        row("savedLink/protocol", 7, "savedLink.protocol is 7, not 0 to 1");
        row("savedLink/baudRateCode", 9, "savedLink.baudRateCode is 9, not 0 to 4");
        row("savedLink/parity", 6, "savedLink.parity is 6, not 0 to 4");
        row("savedLink/parity", QJsonValue(QJsonValue::Undefined), "savedLink.parity is missing");
        row("savedLink/baudRateCode", QStringLiteral("2"), "savedLink.baudRateCode is \"2\"");
        row("device/address", 0, "device.address is 0, not 1 to 247");
        row("device/address", 248, "device.address is 248, not 1 to 247");
        row("device/serialNumber", QJsonValue(QJsonValue::Undefined),
            "device.serialNumber is missing");
        row("device/deviceType", 256, "device.deviceType is 256, not 0 to 255");
        row("configuration/angleOutputRange", 256,
            "configuration.angleOutputRange is 256, not 0 to 255");
        row("configuration/directions/1", 2, "configuration.directions axis 1 is 2, not 0 to 1");
        row("configuration/directions", QJsonArray{1, 0}, "configuration.directions is not a list");
        row("configuration/damping", 1, "configuration.damping is 1, not 2 to 5000");
        row("configuration/damping", 5001, "configuration.damping is 5001, not 2 to 5000");
        row("configuration/angleOffsets/2", 3e6,
            "configuration.angleOffsets axis 2 is 3000000, not -2147483.647 to 2147483.647");
    }

    void outOfRangeRecordsAreRefused() {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(QString, says);

        const QByteArray journalText = WithMember(JournalText(GoodJournal()), member, value);
        QString error;
        QVERIFY(!ParseJournal(journalText, error));
        QVERIFY2(error.startsWith(says), qPrintable(error));

        DeviceBackup backup;
        backup.record = GoodJournal().record;
        QString backupError;
        QVERIFY(!ParseBackup(WithMember(BackupText(backup), member, value), backupError));
        QCOMPARE(backupError, error);

        // In the journal folder it is listed as unreadable, with the reason, and left alone.
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("Q8-4711-20260304-050607.json"));
        Write(path, journalText, 0600);
        const QMap<QString, QString> before = Tree(root.path());
        std::vector<UnreadableJournal> unreadable;
        QVERIFY(UnfinishedJournals(root.path(), &unreadable).empty());
        QCOMPARE(unreadable.size(), std::size_t{1});
        QCOMPARE(unreadable[0].path, path);
        QCOMPARE(unreadable[0].error, error);
        QCOMPARE(Tree(root.path()), before);
    }

    // The good record the table starts from is read back whole, every value as written.
    void goodRecordsReadBackWhole() {
        const UpdateJournal journal = GoodJournal();
        QString error;
        const std::optional<UpdateJournal> read = ParseJournal(JournalText(journal), error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(JournalText(*read), JournalText(journal));
        QCOMPARE(read->record.tables[8][36], journal.record.tables[8][36]);
        QCOMPARE(read->record.link.parity, Parity::Even);
        QCOMPARE(read->record.configuration.damping, std::int16_t{250});
        QCOMPARE(SavedValuesProblem(journal.record), QString());
        UpdateJournal wide = journal;
        wide.record.tables[3][4] = 70000;
        QVERIFY(SavedValuesProblem(wide.record).contains(QLatin1String("entry 4 is 70000")));
    }

    // A device that reports a value the journal could not be read back with is not updated:
    // the update stops before the flash is touched, and no journal is written.
    void deviceValuesOutOfRangeStopTheUpdate() {
        CoreFixture f;
        UpdaterCore& w = f.Create();
        w.SetRefreshTimerEnabled(false);
        // Read whole from the device, as an update has it.
        test::ProcedureOf(w).TakeRecord(q8::test::RecordReadWhole({1, 0, 7}));
        bool ok = true;
        test::ProcedureOf(w).WriteUpdateJournal(ok);
        QVERIFY(!ok);
        QVERIFY2(LogLines(w).last().contains(
                     QStringLiteral("the device reports a value out of range: "
                                    "configuration.directions axis 2 is 7, not 0 to 1. The update "
                                    "stops before the flash is erased.")),
                 qPrintable(LogLines(w).last()));
        QVERIFY(!QFileInfo::exists(f.JournalFolder()));
    }

    // Two processes creating a journal for one device in the same second: both succeed, with a
    // file each, and neither file is written over.
    void racingProcessesGetAJournalEach() {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("backups"));
        for (int round = 0; round < 10; ++round) {
            int start[2];
            QCOMPARE(::pipe(start), 0);
            std::array<int, 2> results{};
            std::array<pid_t, 2> children{};
            for (int child = 0; child < 2; ++child) {
                int result[2];
                QCOMPARE(::pipe(result), 0);
                children[static_cast<std::size_t>(child)] = ::fork();
                QVERIFY(children[static_cast<std::size_t>(child)] >= 0);
                if (children[static_cast<std::size_t>(child)] == 0) {
                    ::close(start[1]);
                    char go = 0;
                    (void)!::read(start[0], &go, 1);  // both start when the parent says so
                    UpdateJournal journal = GoodJournal();
                    journal.record.link.address = static_cast<std::uint8_t>(100 + child);
                    const JournalCreation created = CreateJournalFile(folder, journal);
                    const QByteArray answer = created.error.isEmpty()
                                                  ? QFile::encodeName(created.path)
                                                  : "error " + created.error.toUtf8();
                    (void)!::write(result[1], answer.constData(), answer.size());
                    ::_exit(0);
                }
                ::close(result[1]);
                results[static_cast<std::size_t>(child)] = result[0];
            }
            ::close(start[0]);
            ::close(start[1]);  // go
            QStringList paths;
            for (int child = 0; child < 2; ++child) {
                int status = 0;
                QCOMPARE(::waitpid(children[static_cast<std::size_t>(child)], &status, 0),
                         children[static_cast<std::size_t>(child)]);
                std::array<char, 4096> buffer{};
                const ssize_t got =
                    ::read(results[static_cast<std::size_t>(child)], buffer.data(), buffer.size());
                ::close(results[static_cast<std::size_t>(child)]);
                const QString answer =
                    QFile::decodeName(QByteArray(buffer.data(), std::max<ssize_t>(got, 0)));
                QVERIFY2(!answer.startsWith(QLatin1String("error")) && !answer.isEmpty(),
                         qPrintable(answer));
                paths << answer;
                // Each file holds what its own process wrote.
                QFile file(answer);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QString error;
                const auto journal = ParseJournal(file.readAll(), error);
                QVERIFY2(journal, qPrintable(error));
                QCOMPARE(int{journal->record.link.address}, 100 + child);
                QCOMPARE(ModeOf(answer), mode_t{0600});
            }
            QVERIFY2(paths[0] != paths[1], qPrintable(paths.join(' ')));
        }
        // Ten rounds of the same second: 20 journals, -2 to -20 after the first, nothing else.
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(names.size(), 20);
        QVERIFY(names.contains(QStringLiteral("Q8-4711-20260304-050607-20.json")));
        QCOMPARE(ModeOf(folder), mode_t{0700});
    }

    // A name that is taken, by a file or by a link to nowhere, is never written over or
    // through.
    void exclusiveCreationNeverReplaces() {
        QTemporaryDir root;
        const QString taken = root.filePath(QStringLiteral("taken.json"));
        const QString dangling = root.filePath(QStringLiteral("dangling.json"));
        Write(taken, "earlier\n", 0600);
        Link(root.filePath(QStringLiteral("would-be-made")), dangling);
        const QMap<QString, QString> before = Tree(root.path());
        for (const QString& path : {taken, dangling}) {
            const FileCreation creation = CreateFileExclusively(path, "{}", FileKind::Journal);
            QCOMPARE(creation.outcome, FileCreation::Outcome::Exists);
            QVERIFY2(creation.error.contains(path), qPrintable(creation.error));
        }
        QCOMPARE(Tree(root.path()), before);
    }

    // Temporary files left by a killed write are removed at start; those of a running
    // process, links and other users' files are left alone.
    void staleTemporariesAreRemoved() {
        QTemporaryDir root;
        OwnershipCalls calls;
        const pid_t gone = ::fork();
        if (gone == 0) ::_exit(0);
        QCOMPARE(::waitpid(gone, nullptr, 0), gone);
        const auto temporary = [&](pid_t process, const char* name) {
            return root.filePath(
                QStringLiteral(".%1~q8-%2-0123abcd").arg(QLatin1String(name)).arg(process));
        };
        const QString dead = temporary(gone, "Q8-1-20260101-000000.json");
        const QString running = temporary(::getppid(), "settings.ini");
        const QString oldRunning = temporary(::getppid(), "Activity.log");
        const QString deadLink = temporary(gone, "link.json");
        const QString theirs = temporary(gone, "theirs.json");
        const QString unrelated = root.filePath(QStringLiteral(".hidden~q8-notanumber-0123abcd"));
        for (const QString& path : {dead, running, oldRunning, theirs, unrelated}) Write(path, "x");
        Link(dead, deadLink);
        calls.othersPaths << theirs;
        QFile old(oldRunning);
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                QFileDevice::FileModificationTime));
        old.close();

        QCOMPARE(RemoveStaleTemporaries(root.path(), calls), 2);
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(!QFileInfo::exists(oldRunning));
        for (const QString& path : {running, theirs, unrelated}) QVERIFY(QFileInfo::exists(path));
        QVERIFY(QFileInfo(deadLink).isSymLink());
    }

    // A settings file saved with a byte-order mark is read from its first key on; a line the
    // store cannot read is logged with its number, and kept, with the mark, when the file is
    // written back.
    void settingsWithAByteOrderMark() {
        CoreFixture f;
        const QByteArray content =
            "\xEF\xBB\xBF[Q8-FirmwareUpdater]\nCOMMPORT=7\nthis is no setting\nAddress=9\n";
        f.WriteSettings(content);
        UpdaterCore& w = f.Create();
        w.SetRefreshTimerEnabled(false);
        w.LoadSettings();
        QCOMPARE(int{q8::test::StateOf(w).comport}, 7);
        QCOMPARE(int{w.Address()}, 9);
        const QString note =
            QStringLiteral(
                "Line 3 of the settings file %1 cannot be read and is ignored: \"this "
                "is no setting\"")
                .arg(f.SettingsFile());
        QVERIFY2(LogLines(w).contains(note), qPrintable(LogLines(w).join('\n')));

        SettingsStore store(f.SettingsFile());
        QVERIFY(!store.Load());
        QVERIFY(store.SetValue(QStringLiteral("Q8-FirmwareUpdater"), QStringLiteral("COMMPORT"),
                               QStringLiteral("8")));
        QVERIFY(!store.Save());
        QFile file(f.SettingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(content).replace("COMMPORT=7", "COMMPORT=8"));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterHostileFiles)
#include "tst_updater_hostile_files.moc"
