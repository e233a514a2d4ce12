// The window's update when its journal folder fills up at one of the update's journal writes
// (the link journal, the whole journal, the finished or abandoned mark): the report says the
// journal is behind (what the file still holds, what it should have said), an update is never
// reported finished with its file unfinished, and a resume of a device that is already whole
// closes the journal without flashing it. Against a calibrated Modbus device through the real
// device libraries.
#include <QTest>

#include "update/journal_behind.h"
#include "update/journal_match.h"
#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

using Stage = UpdateJournal::Stage;

constexpr std::uint8_t kAddress = 17;
// The codes the simulator, the settings and the scan options hold.
constexpr int kModbus = Code(Framing::Modbus);
constexpr int kBaud115200 = Code(BaudRate::B115200);
constexpr int kEven = Code(Parity::Even);
constexpr std::uint8_t kErase = 0xAF;

const QString kFull = QStringLiteral("No space left on device");

// Every journal write goes through here: the first `allowed` are made, the others fail as on a
// full disk.
struct FillingDisk {
    int allowed = 1000;
    int calls = 0;
    QString operator()(const QString& path, const QByteArray& content) {
        if (++calls > allowed) return kFull;
        return WriteFileAtomically(path, content, FileKind::Journal);
    }
};

std::size_t Erases(q8test::SimLine& line) {
    const auto requests = line->takenRequests();
    return static_cast<std::size_t>(std::count_if(
        requests.begin(), requests.end(), [](const auto& r) { return r.command == kErase; }));
}

bool Whole(const q8sim::DeviceConfig& before, const q8sim::DeviceConfig& after) {
    return after.address == before.address && after.protocol == before.protocol &&
           after.baudCode == before.baudCode && after.parity == before.parity &&
           after.serialNumber == before.serialNumber && after.damping == before.damping &&
           after.outputRange == before.outputRange && after.directions == before.directions &&
           after.factory.calibrationTables == before.factory.calibrationTables;
}

}  // namespace

class TestUpdateJournalBehind : public QObject {
    Q_OBJECT

  private slots:
    void fullDiskAtEachJournalWrite() {
        bool sawWholeBehind = false;
        bool sawStopBehind = false;
        for (int allowed = 0;; ++allowed) {
            QVERIFY2(allowed < 10, "the disk never stopped failing the update");
            const QString cell = QStringLiteral("after %1 journal writes: ").arg(allowed);
            q8sim::DeviceConfig before = CalibratedDevice(kAddress, kModbus, kBaud115200, kEven);
            before.multiDropDelayMs = 2;
            q8test::SimLine line(before);
            LiveCoreFixture f;
            FillingDisk disk{allowed};
            f.writeJournal = std::ref(disk);
            ScanChoice scan;
            scan.baudRates = Only({kBaud115200, 4});
            scan.parities = Only({0, kEven});
            UpdaterCore& w = f.CreateLive({static_cast<std::uint8_t>(line.portNumber()), kAddress,
                                           kBaud115200, kEven, kModbus},
                                          scan);
            f.view.yesAnswer = false;  // no restore offered and taken behind the test's back
            RunFirstHalf(w);
            QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
            const UpdateReport report = test::LastUpdateOf(w);
            const std::vector<StoredJournal> onDisk = JournalsIn(f.JournalFolder());
            const q8sim::DeviceConfig after = line->device(0);
            const bool updated = after.version == "  1.12";

            if (disk.calls <= allowed) {
                // Every write was made: the calm update.
                QVERIFY2(report.journalFinished && !report.journalBehind, qPrintable(cell));
                QVERIFY(updated && Whole(before, after));
                break;
            }
            // Never finished in the report with the file unfinished, and the report knows.
            const bool fileFinished =
                !onDisk.empty() && onDisk.front().journal.stage == Stage::Finished;
            QCOMPARE(report.journalFinished, fileFinished);
            QVERIFY2(Whole(before, after), qPrintable(cell));
            if (onDisk.empty()) {
                // Not even the first journal was written: nothing touched.
                QVERIFY(report.journalUnwritable && !updated);
                continue;
            }
            QCOMPARE(onDisk.size(), std::size_t{1});
            const StoredJournal stored = onDisk.front();
            QVERIFY2(report.journalBehind.has_value(), qPrintable(cell));
            const UpdateReport::JournalBehind behind = *report.journalBehind;
            QCOMPARE(behind.path, stored.path);
            QCOMPARE(behind.error, kFull);
            QCOMPARE(behind.onDisk, stored.journal.stage);
            QVERIFY2(LogLines(w).contains(JournalBehindText(behind)), qPrintable(cell));
            if (updated) {
                // The update ended whole; only its journal could not say so.
                QCOMPARE(behind.wanted, Stage::Finished);
                QCOMPARE(stored.journal.stage, Stage::Unfinished);
                sawWholeBehind = true;
            } else {
                // Stopped before the erase: the link journal could not be closed.
                QCOMPARE(behind.wanted, Stage::Abandoned);
                QCOMPARE(stored.journal.stage, Stage::LinkChanged);
                sawStopBehind = true;
            }

            // The resume: first on a disk still full (the device is not flashed, the journal
            // still cannot be closed), then on one that takes writes again.
            const std::size_t erases = Erases(line);
            const bool rewrite =
                !IsFreshDevice(w.Address(), q8::test::ConnectionOf(w).Identity().serialNumber);
            test::ProcedureOf(w).ResumeFromJournal(stored, rewrite);
            QVERIFY(!StateOf(w).PendingRestoreAfterUpdate);
            QCOMPARE(test::LastUpdateOf(w).alreadyWhole, updated);
            QVERIFY(!test::LastUpdateOf(w).journalFinished);
            QVERIFY(test::LastUpdateOf(w).journalBehind.has_value());
            disk.allowed = 1000;
            test::ProcedureOf(w).ResumeFromJournal(stored, rewrite);
            const UpdateReport resumed = test::LastUpdateOf(w);
            QVERIFY2(!resumed.journalBehind, qPrintable(LogLines(w).join('\n')));
            if (updated) {
                QVERIFY(resumed.alreadyWhole && resumed.journalFinished);
                QCOMPARE(JournalsIn(f.JournalFolder()).front().journal.stage, Stage::Finished);
            } else {
                QVERIFY(resumed.linkOnly && resumed.linkRestored);
                QCOMPARE(JournalsIn(f.JournalFolder()).front().journal.stage, Stage::Abandoned);
            }
            QCOMPARE(Erases(line), erases);
            QVERIFY(Whole(before, line->device(0)));
        }
        QVERIFY(sawWholeBehind && sawStopBehind);
    }
};

QTEST_GUILESS_MAIN(TestUpdateJournalBehind)
#include "tst_update_journal_behind.moc"
