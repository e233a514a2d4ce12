// Faults on disk for the three files the updater writes: the settings file, a saved activity
// log and the update journal. A full disk, a read-only folder or a failing read is produced
// through the file system calls the core is given; each must be reported in the activity log
// with the file and the reason, and must leave the previous good file as it was.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <cerrno>
#include <cstring>

#include "core/default_log_folder.h"
#include "core/durable_file.h"
#include "core/persisted_settings.h"
#include "core_test_support.h"

using namespace q8;
using q8::test::CoreFixture;
using q8::test::LogLines;
using q8::test::StateOf;

namespace {

enum class Call { None, Mkdir, Create, OpenToRead, Read, Write, Fsync, Rename, Access };

// The real calls, except that one kind fails with the given error. A failing write first
// takes half of what it was given, as a disk that fills up in the middle of a file does.
class FaultyFileCalls : public FileCalls {
  public:
    Call failing = Call::None;
    int error = 0;
    QString onlyPath;  // fail only opens of paths that contain this (empty: any)
    int failures = 0;

    int Open(const char* path, int flags, mode_t mode) override {
        const bool create = (flags & O_CREAT) != 0;
        const bool directory = (flags & O_DIRECTORY) != 0;
        if (!directory && Fails(create ? Call::Create : Call::OpenToRead, path)) return -1;
        return FileCalls::Open(path, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, size_t count) override {
        if (Fails(Call::Read)) return -1;
        return FileCalls::Read(fd, buffer, count);
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        if (failing == Call::Write && count > 1 && !halfWritten_) {
            halfWritten_ = true;
            return FileCalls::Write(fd, buffer, count / 2);
        }
        if (Fails(Call::Write)) return -1;
        return FileCalls::Write(fd, buffer, count);
    }
    int Fsync(int fd) override {
        if (Fails(Call::Fsync)) return -1;
        return FileCalls::Fsync(fd);
    }
    int Rename(const char* from, const char* to) override {
        if (Fails(Call::Rename)) return -1;
        return FileCalls::Rename(from, to);
    }
    int Access(const char* path, int mode) override {
        if (Fails(Call::Access, path)) return -1;
        return FileCalls::Access(path, mode);
    }
    int Mkdir(const char* path, mode_t mode) override {
        if (Fails(Call::Mkdir, path)) return -1;
        return FileCalls::Mkdir(path, mode);
    }

  private:
    bool Fails(Call call, const char* path = nullptr) {
        if (call != failing) return false;
        if (path && !onlyPath.isEmpty() && !QString::fromLocal8Bit(path).contains(onlyPath)) {
            return false;
        }
        ++failures;
        errno = error;
        return true;
    }
    bool halfWritten_ = false;
};

enum class Writer { Settings, ActivityLog, JournalWrite, JournalMark };

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& content) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Leftovers of a write that did not finish: .<name>.<random> beside the file.
QStringList TemporaryFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".*.*")}, QDir::Files | QDir::Hidden);
}

struct FaultFixture : CoreFixture {
    FaultyFileCalls calls;

    UpdaterCore& CreateWithFaults() {
        UpdaterEnvironment environment = Environment();
        environment.files = &calls;
        UpdaterCore& w = Create(std::move(environment));
        w.SetRefreshTimerEnabled(false);
        return w;
    }
};

UpdateJournal SomeJournal(std::int32_t serialNumber) {
    UpdateJournal journal;
    journal.created = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    journal.record.identity.deviceType = 4;
    journal.record.identity.serialNumber = serialNumber;
    journal.record.link.address = 17;
    journal.record.link.baudRate = BaudRate::B19200;
    journal.record.configuration.damping = 250;
    journal.record.complete = true;
    journal.image = QStringLiteral("DEFAULT");
    journal.record.tables[2][5] = -1234;
    return journal;
}

}  // namespace

class TestUpdaterDiskFaults : public QObject {
    Q_OBJECT

  private slots:
    // Every writer, every way a write can fail: the previous file stays byte for byte, no
    // temporary file is left behind, and one log line names the file and the reason.
    void writeFailuresKeepThePreviousFile_data() {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("expected");  // the start of the line that reports it

        const QString settings = QStringLiteral("The settings were not saved to ");
        const QString log = QStringLiteral("Cannot save the activity log to ");
        const QString journal = QStringLiteral("Failed to save the calibration backup to ");
        const QString mark = QStringLiteral("Failed to mark the calibration backup ");
        QTest::newRow("settings, disk full in the write")
            << Writer::Settings << Call::Write << ENOSPC << settings;
        QTest::newRow("settings, disk full in the flush")
            << Writer::Settings << Call::Fsync << ENOSPC << settings;
        QTest::newRow("settings, read-only folder")
            << Writer::Settings << Call::Create << EROFS << settings;
        QTest::newRow("settings, rename refused")
            << Writer::Settings << Call::Rename << EACCES << settings;
        QTest::newRow("log, disk full in the write")
            << Writer::ActivityLog << Call::Write << ENOSPC << log;
        QTest::newRow("log, disk full in the flush")
            << Writer::ActivityLog << Call::Fsync << EDQUOT << log;
        QTest::newRow("log, read-only folder")
            << Writer::ActivityLog << Call::Create << EROFS << log;
        QTest::newRow("log, rename refused")
            << Writer::ActivityLog << Call::Rename << EACCES << log;
        QTest::newRow("journal, disk full in the write")
            << Writer::JournalWrite << Call::Write << ENOSPC << journal;
        QTest::newRow("journal, read-only folder")
            << Writer::JournalWrite << Call::Create << EROFS << journal;
        QTest::newRow("journal, folder cannot be made")
            << Writer::JournalWrite << Call::Mkdir << EACCES << journal;
        QTest::newRow("journal mark, disk full in the flush")
            << Writer::JournalMark << Call::Fsync << ENOSPC << mark;
        QTest::newRow("journal mark, rename refused")
            << Writer::JournalMark << Call::Rename << EACCES << mark;
    }

    void writeFailuresKeepThePreviousFile() {
        QFETCH(Writer, writer);
        QFETCH(Call, call);
        QFETCH(int, error);
        QFETCH(QString, expected);

        FaultFixture f;
        UpdaterCore& w = f.CreateWithFaults();
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        QString path;
        QByteArray previous;

        switch (writer) {
            case Writer::Settings: {
                path = f.SettingsFile();
                previous = "; kept\n[Q8-FirmwareUpdater]\nCOMMPORT=7\n";
                WriteAll(path, previous);
                w.LoadSettings();
                StateOf(w).comport = 9;
                f.calls.failing = call;
                f.calls.error = error;
                w.Form_Unload();
                QCOMPARE(f.endCalls, 1);  // the program ends all the same
                break;
            }
            case Writer::ActivityLog: {
                path = f.folder.filePath(QStringLiteral("logs/Activity.log"));
                previous = "an earlier log\r\n";
                WriteAll(path, previous);
                StateOf(w).LogPath = QStringLiteral("/unchanged");
                w.LogActivity(QStringLiteral("A line worth keeping"));
                f.view.saveAnswer = path;
                f.view.yesAnswer = true;
                f.calls.failing = call;
                f.calls.error = error;
                w.mnuFileSaveActivityLog_Click();
                QCOMPARE(LogLines(w).last(), QStringLiteral("Activity log not saved to file."));
                QCOMPARE(LogLines(w).first(), QStringLiteral("A line worth keeping"));
                QCOMPARE(w.State().LogPath, QStringLiteral("/unchanged"));
                break;
            }
            case Writer::JournalWrite: {
                if (call == Call::Mkdir) {
                    QVERIFY(!QFileInfo::exists(f.JournalFolder()));
                } else {
                    // An earlier update's journal stays as it was.
                    path = f.JournalFolder() + QStringLiteral("/Q8-1-20250101-000000.json");
                    previous = JournalText(SomeJournal(1));
                    WriteAll(path, previous);
                }
                // A record read whole, as an update has it.
                test::ProcedureOf(w).TakeRecord(q8::test::RecordReadWhole());
                f.calls.failing = call;
                f.calls.error = error;
                bool ok = true;
                test::ProcedureOf(w).WriteUpdateJournal(ok);
                QVERIFY(!ok);
                QVERIFY(test::ProcedureOf(w).JournalPath().isEmpty());
                QVERIFY(LogLines(w).last().endsWith(
                    QStringLiteral("The update stops before the flash is erased.")));
                break;
            }
            case Writer::JournalMark: {
                // A record read whole, as an update has it.
                test::ProcedureOf(w).TakeRecord(q8::test::RecordReadWhole());
                bool ok = false;
                test::ProcedureOf(w).WriteUpdateJournal(ok);
                QVERIFY(ok);
                path = test::ProcedureOf(w).JournalPath();
                previous = ReadAll(path);
                f.calls.failing = call;
                f.calls.error = error;
                UpdaterCoreTestPeer::MarkJournal(w, UpdateJournal::Stage::Finished,
                                                 QStringLiteral("Firmware updated."));
                // Still unfinished on disk, so it can be found and offered again.
                f.calls.failing = Call::None;
                const auto unfinished = UnfinishedJournals(f.JournalFolder());
                QCOMPARE(unfinished.size(), std::size_t{1});
                QCOMPARE(unfinished.front().path, path);
                break;
            }
        }

        QVERIFY2(f.calls.failures > 0, "the fault was never reached");
        const QStringList lines = LogLines(w);
        const auto reported = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(expected) && line.contains(reason);
        });
        QVERIFY2(reported != lines.end(), qPrintable(lines.join('\n')));
        if (!path.isEmpty()) {
            QVERIFY2(reported->contains(path) || reported->contains(QFileInfo(path).absolutePath()),
                     qPrintable(*reported));
            QCOMPARE(ReadAll(path), previous);
            QCOMPARE(TemporaryFiles(QFileInfo(path).absolutePath()), QStringList());
        }
    }

    // A settings file that cannot be read is reported at start, and the program does not
    // replace it with the defaults when it ends; once it reads again, the settings are merged
    // into it as usual.
    void unreadableSettingsAreNotWrittenOver_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("readableAtEnd");
        QTest::newRow("open refused, still at the end") << Call::OpenToRead << EACCES << false;
        QTest::newRow("read fails, still at the end") << Call::Read << EIO << false;
        QTest::newRow("read fails, works at the end") << Call::Read << EIO << true;
    }

    void unreadableSettingsAreNotWrittenOver() {
        QFETCH(Call, call);
        QFETCH(int, error);
        QFETCH(bool, readableAtEnd);

        FaultFixture f;
        const QByteArray stored =
            "[Q8-FirmwareUpdater]\nCOMMPORT=7\nBaudRateCode=4\n[Other]\nx=1\n";
        WriteAll(f.SettingsFile(), stored);
        f.calls.failing = call;
        f.calls.error = error;
        f.calls.onlyPath = QStringLiteral(".ini");
        UpdaterCore& w = f.CreateWithFaults();
        w.LoadSettings();

        QCOMPARE(w.comport(), 1);  // the defaults, for this run
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        const QStringList start = LogLines(w);
        QVERIFY2(start.size() == 1 && start.first().contains(f.SettingsFile()) &&
                     start.first().contains(reason) &&
                     start.first().contains(QStringLiteral("will not be written over")),
                 qPrintable(start.join('\n')));

        if (readableAtEnd) f.calls.failing = Call::None;
        q8::test::SetParityCode(w, 2);
        w.Form_Unload();
        const QByteArray after = ReadAll(f.SettingsFile());
        if (readableAtEnd) {
            QVERIFY2(after.contains("Parity=2\n") && after.contains("[Other]\nx=1\n"),
                     after.constData());
        } else {
            QCOMPARE(after, stored);
            QVERIFY2(LogLines(w).last().startsWith(
                         QStringLiteral("The settings were not saved: the settings file ")),
                     qPrintable(LogLines(w).last()));
        }
    }

    // A settings file cut short in the middle of a line: what is there is used, the cut value
    // is reported, and the next save completes the file without losing the lines it had.
    void truncatedSettingsAreReadAsFarAsTheyGo() {
        FaultFixture f;
        WriteAll(f.SettingsFile(),
                 "[Other]\nkeep=me\n[Q8-FirmwareUpdater]\nCOMMPORT=7\nBaudRateCo");
        UpdaterCore& w = f.CreateWithFaults();
        w.LoadSettings();
        QCOMPARE(w.comport(), 7);
        QCOMPARE(q8::test::BaudRateCodeOf(w), 0);
        w.Form_Unload();
        const QByteArray after = ReadAll(f.SettingsFile());
        QVERIFY2(after.startsWith("[Other]\nkeep=me\n[Q8-FirmwareUpdater]\nCOMMPORT=7\n"),
                 after.constData());
        QVERIFY(after.contains("BaudRateCode=0\n"));
    }

    // The program's folder on a read-only file system (or one the user cannot write) is not
    // offered for saving the log: the home folder is. A pipe where the settings file belongs
    // is refused, not waited on.
    void readOnlyProgramFolderAndAPipe() {
        QTemporaryDir program;
        FaultyFileCalls calls;
        QVERIFY(FolderIsWritable(program.path(), calls));
        calls.failing = Call::Access;
        calls.error = EROFS;
        QVERIFY(!FolderIsWritable(program.path(), calls));
        QCOMPARE(DefaultLogFolder(program.path(), QStringLiteral("/home/tech"),
                                  [&](const QString& f) { return FolderIsWritable(f, calls); }),
                 QStringLiteral("/home/tech"));

        const QString pipe = program.filePath(QStringLiteral("Q8FirmwareUpdater.ini"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        SettingsStore store(pipe);
        const std::optional<QString> failure = store.Load();
        QVERIFY(failure.has_value());
        QVERIFY2(failure->contains(pipe), qPrintable(*failure));
    }

    // Journals that cannot be used (cut short, not JSON, a part missing, a value out of range,
    // a read that fails) are reported once each with their reason and left on disk; a good
    // unfinished journal beside them is still offered.
    void damagedJournalsAreReportedOnce() {
        FaultFixture f;
        const QString folder = f.JournalFolder();
        const QByteArray good = JournalText(SomeJournal(4711));
        QByteArray outOfRange = good;
        outOfRange.replace("\"address\": 17", "\"address\": 300");
        QVERIFY(outOfRange != good);
        QByteArray noTables = good;
        noTables.replace("\"calibrationTables\"", "\"somethingElse\"");
        const std::map<QString, QByteArray> damaged{
            {QStringLiteral("Q8-1-cut.json"), good.left(good.size() / 2)},
            {QStringLiteral("Q8-2-garbage.json"), QByteArray("\x00\x01\xff{{", 5)},
            {QStringLiteral("Q8-3-incomplete.json"), noTables},
            {QStringLiteral("Q8-4-range.json"), outOfRange},
            {QStringLiteral("Q8-5-unreadable.json"), good},
        };
        for (const auto& [name, content] : damaged) WriteAll(folder + '/' + name, content);
        WriteAll(folder + QStringLiteral("/Q8-4711-good.json"), good);
        // An input/output error when it is opened (the disk under it failing).
        f.calls.failing = Call::OpenToRead;
        f.calls.error = EIO;
        f.calls.onlyPath = QStringLiteral("unreadable");

        UpdaterCore& w = f.CreateWithFaults();
        Connection& connection = q8::test::ConnectionOf(w);
        connection.SetConnected(true);
        connection.SetDeviceType(4);
        connection.SetSerialNumber(4711);
        connection.SetAddress(17);
        f.view.yesAnswer = false;
        UpdaterCoreTestPeer::OfferJournalResume(w);

        QStringList reports;
        for (const QString& line : LogLines(w)) {
            if (line.startsWith(QStringLiteral("The calibration backup "))) reports << line;
        }
        QCOMPARE(reports.size(), static_cast<qsizetype>(damaged.size()));
        for (const auto& [name, content] : damaged) {
            const QString path = folder + '/' + name;
            QVERIFY2(std::any_of(reports.begin(), reports.end(),
                                 [&path](const QString& l) { return l.contains(path); }),
                     qPrintable(name));
            QCOMPARE(ReadAll(folder + '/' + name), content);
        }
        QVERIFY(reports.join('\n').contains(QString::fromLocal8Bit(std::strerror(EIO))));
        QCOMPARE(f.view.questions.size(), std::size_t{1});  // the good one is offered

        // The next connection step says nothing new about them.
        const int lines = w.Log().LineCount();
        UpdaterCoreTestPeer::OfferJournalResume(w);
        QCOMPARE(w.Log().LineCount(), lines);
    }
};

QTEST_GUILESS_MAIN(TestUpdaterDiskFaults)
#include "tst_updater_disk_faults.moc"
