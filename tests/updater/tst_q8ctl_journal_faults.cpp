// q8ctl update with a journal folder that becomes full or read-only at each of its writes (the
// link journal, the lock, the whole journal, the transfer-rate note, the finished mark): never exit
// 0 with the journal unfinished; a journal left unfinished is finished by the next resume on a
// calm disk, which does not flash a device that is already whole again. q8ctl runs as a process
// of its own with the folder's faults preloaded (libq8_file_faults.so).
#include <QTest>

#include "q8ctl_process.h"

using namespace q8;
using namespace q8::test;

namespace {

constexpr int kMostWrites = 12;  // more than any update writes into its journal folder

struct UpdateKind {
    q8sim::DeviceConfig device;
    QStringList link;
    QStringList options;  // of the update
};

UpdateKind KindNamed(const QString& name) {
    if (name == QLatin1String("modbus")) {
        // The factory commands need the Standard protocol: a link journal first, then the whole.
        q8sim::DeviceConfig device = CalibratedDevice(17, 1, 0, 2);
        device.multiDropDelayMs = 2;
        return {device,
                {"--port", "1", "--protocol", "modbus", "--baud", "115200", "--parity", "even",
                 "--address", "17"},
                {}};
    }
    if (name == QLatin1String("fast")) {
        // The fast transfer notes the rate it moved the device to.
        q8sim::DeviceConfig device = CalibratedDevice(17, 0, 4, 0);
        device.multiDropDelayMs = 2;
        return {device,
                {"--port", "1", "--protocol", "standard", "--baud", "9600", "--parity", "none",
                 "--address", "17"},
                {"--fast"}};
    }
    return {QuickCalibratedDevice(), kQuickLink, {}};
}

class Q8ctlJournalFaultsTest : public QObject {
    Q_OBJECT

    Q8ctlHome home_;

    QProcessEnvironment Faults(int afterWrites, const QString& error, const QString& hit) const {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(Q8_FILE_FAULTS_LIBRARY));
        environment.insert(QStringLiteral("Q8_FAULT_DIR"), home_.JournalFolder());
        environment.insert(QStringLiteral("Q8_FAULT_AFTER_WRITES"), QString::number(afterWrites));
        environment.insert(QStringLiteral("Q8_FAULT_ERRNO"), error);
        environment.insert(QStringLiteral("Q8_FAULT_HIT_FILE"), hit);
        // A sanitizer runtime that is a library of its own wants to be first.
        QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        if (!asan.isEmpty()) asan += QLatin1Char(':');
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + QStringLiteral("verify_asan_link_order=0"));
        return environment;
    }

  private slots:
    void journalFolderFailsAtEachWrite_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("standard, full") << "standard"
                                        << "ENOSPC";
        QTest::newRow("standard, read-only") << "standard"
                                             << "EROFS";
        QTest::newRow("modbus, full") << "modbus"
                                      << "ENOSPC";
        QTest::newRow("modbus, read-only") << "modbus"
                                           << "EROFS";
        QTest::newRow("fast, full") << "fast"
                                    << "ENOSPC";
    }

    void journalFolderFailsAtEachWrite() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        const UpdateKind update = KindNamed(kind);
        const QString hit = home_.Path() + QStringLiteral("/fault-hit");
        int wholeWithUnfinishedJournal = 0;
        int writes = 0;
        for (; writes <= kMostWrites; ++writes) {
            const QString cell = QStringLiteral("%1 after %2 writes: ").arg(error).arg(writes);
            home_.RemoveJournals();
            QFile::remove(hit);
            const q8sim::DeviceConfig before = update.device;
            q8test::SimLine line(before);
            const Q8ctlRun run =
                home_.Run(line, QStringList{"update", "--json"} + update.options + update.link,
                          Faults(writes, error, hit));
            const bool struck = QFileInfo::exists(hit);
            const auto unfinished = UnfinishedJournals(home_.JournalFolder());
            const q8sim::DeviceConfig after = line->device(0);
            const bool updated = after.version == "  1.12";
            const bool whole = SameRecord(after, before);
            if (!struck) {
                // Past the update's last write: the calm update.
                QVERIFY2(run.exitCode == 0, qPrintable(cell + run.err));
                QVERIFY(unfinished.empty());
                QVERIFY(updated && whole);
                break;
            }
            // Never done with the journal left unfinished; a journal error is a file error.
            QVERIFY2(run.exitCode == 0 || run.exitCode == 7,
                     qPrintable(cell + QString::number(run.exitCode) + ": " + run.err));
            QVERIFY2(run.exitCode != 0 || unfinished.empty(), qPrintable(cell + run.err));
            const std::vector<QJsonObject> events = JsonLines(run.out);
            QVERIFY2(!events.empty(), qPrintable(cell + run.out));
            QCOMPARE(events.back().value("exit_code").toInt(), run.exitCode);
            if (unfinished.empty()) {
                // Nothing to resume: the device was not touched, or the update ended whole.
                QVERIFY2(whole && (run.exitCode == 0 ? updated : after.version == before.version),
                         qPrintable(cell + run.err));
                continue;
            }
            QCOMPARE(unfinished.size(), std::size_t{1});
            const QString journal = unfinished.front().path;
            if (updated && whole) {
                // Only the journal is behind: the message says so, and what to do.
                ++wholeWithUnfinishedJournal;
                QVERIFY2(run.exitCode == 7 && run.err.contains(journal + " could not be marked") &&
                             run.err.contains("The device itself is fine") &&
                             run.err.contains(QStringLiteral("'q8ctl resume %1'").arg(journal)),
                         qPrintable(cell + run.err));
            }

            // The next resume, on a disk that takes writes again.
            QTest::qWait(200);  // a cut-off program's last request drains
            const std::size_t erasesBefore = Taken(line, kEraseCommand);
            const Q8ctlRun resume = home_.Run(line, QStringList{"resume"} + update.link);
            QVERIFY2(resume.exitCode == 0, qPrintable(cell + resume.err + resume.out));
            if (updated && whole) {
                QCOMPARE(Taken(line, kEraseCommand), erasesBefore);  // not flashed again
                QVERIFY2(resume.out.contains("already whole and current"), qPrintable(resume.out));
            }
            // A journal of the link alone puts the link back; a whole one finishes the update.
            const bool linkOnly =
                unfinished.front().journal.stage == UpdateJournal::Stage::LinkChanged;
            QCOMPARE(line->device(0).version, linkOnly ? before.version : std::string("  1.12"));
            QVERIFY2(SameRecord(line->device(0), before), qPrintable(cell));
            QVERIFY2(UnfinishedJournals(home_.JournalFolder()).empty(), qPrintable(cell));
        }
        qInfo(
            "%s, %s: the fault struck in the first %d cells (%d left the device whole and only "
            "the journal behind)",
            qPrintable(kind), qPrintable(error), writes, wholeWithUnfinishedJournal);
        QVERIFY2(writes > 0 && writes <= kMostWrites,
                 qPrintable(QStringLiteral("the fault struck at %1 writes").arg(writes)));
        // The case this is about: the update ended whole and only the journal could not say so.
        QVERIFY(wholeWithUnfinishedJournal > 0);
    }

    // A backup of a Modbus device journals its link before the change and closes that journal
    // at its end: with the folder failing at either write, never exit 0 while the journal reads
    // as open, and the device keeps its link (or a resume on a calm disk puts it back).
    void backupJournalFolderFailsAtEachWrite() {
        const UpdateKind backup = KindNamed(QStringLiteral("modbus"));
        const QString hit = home_.Path() + QStringLiteral("/fault-hit");
        const QString out = home_.Path() + QStringLiteral("/device-backup.json");
        int writes = 0;
        for (; writes <= kMostWrites; ++writes) {
            const QString cell = QStringLiteral("EROFS after %1 writes: ").arg(writes);
            home_.RemoveJournals();
            QFile::remove(hit);
            QFile::remove(out);
            q8test::SimLine line(backup.device);
            const Q8ctlRun run = home_.Run(line, QStringList{"backup", "--out", out} + backup.link,
                                           Faults(writes, QStringLiteral("EROFS"), hit));
            const auto unfinished = UnfinishedJournals(home_.JournalFolder());
            QVERIFY2(SameRecord(line->device(0), backup.device), qPrintable(cell + run.err));
            if (!QFileInfo::exists(hit)) {
                QVERIFY2(run.exitCode == 0 && unfinished.empty() && QFileInfo::exists(out),
                         qPrintable(cell + run.err));
                break;
            }
            QVERIFY2(run.exitCode == 7,
                     qPrintable(cell + QString::number(run.exitCode) + ": " + run.err));
            if (unfinished.empty()) continue;
            // Saved and back at its link, only the journal could not say so.
            QVERIFY2(run.err.contains("could not be marked abandoned") &&
                         run.err.contains("The device itself is fine"),
                     qPrintable(cell + run.err));
            const Q8ctlRun resume = home_.Run(line, QStringList{"resume"} + backup.link);
            QVERIFY2(resume.exitCode == 0, qPrintable(cell + resume.err));
            QVERIFY(SameRecord(line->device(0), backup.device));
            QVERIFY2(UnfinishedJournals(home_.JournalFolder()).empty(), qPrintable(cell));
        }
        QVERIFY2(writes > 0 && writes <= kMostWrites,
                 qPrintable(QStringLiteral("the fault struck at %1 writes").arg(writes)));
    }

    // A resume whose journal folder is read-only cannot take the journal's lock: a file error,
    // with nothing sent to the device and the journal as it was.
    void resumeInAReadOnlyFolder() {
        home_.RemoveJournals();
        const q8sim::DeviceConfig before = QuickCalibratedDevice();
        q8test::SimLine line(before);
        const QString journal = WriteJournal(home_.JournalFolder(), JournalOfDevice(before));
        QVERIFY(!journal.isEmpty());
        const QString hit = home_.Path() + QStringLiteral("/fault-hit");
        QFile::remove(hit);
        const Q8ctlRun run = home_.Run(line, QStringList{"resume", journal} + kQuickLink,
                                       Faults(0, QStringLiteral("EROFS"), hit));
        QVERIFY2(run.exitCode == 7, qPrintable(run.err));
        QVERIFY2(run.err.contains("Read-only file system"), qPrintable(run.err));
        QCOMPARE(Taken(line, kEnableCommand), std::size_t{0});
        QCOMPARE(Taken(line, kEraseCommand), std::size_t{0});
        QVERIFY(SameRecord(line->device(0), before));
        QCOMPARE(UnfinishedJournals(home_.JournalFolder()).size(), std::size_t{1});
    }
};

}  // namespace

QTEST_GUILESS_MAIN(Q8ctlJournalFaultsTest)
#include "tst_q8ctl_journal_faults.moc"
