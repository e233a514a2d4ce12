// What an update promises whatever goes wrong, against a calibrated simulated device in the
// Modbus protocol (19200 baud, even parity, address 17) through the real device libraries:
// nothing is erased without a complete record on disk; a journal is finished only when the
// device reads back equal to it (a dropped or refused write is made again); the link goes back
// to the device's own settings; a device's type is read from the device; a journal is used by
// one update at a time and never guessed for a device that lost its serial number.
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "core/bound_device_library.h"
#include "core/code_texts.h"
#include "scripted_library.h"
#include "update/device_backup.h"
#include "update/journal_lock.h"
#include "update/journal_match.h"
#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

using Stage = UpdateJournal::Stage;

constexpr std::uint8_t kAddress = 17;
// The device's link, and its codes as the simulator, the settings and the scan options hold them.
constexpr LinkSettings kDeviceLink{kAddress, Framing::Modbus, BaudRate::B19200, Parity::Even};
constexpr int kModbus = Code(kDeviceLink.framing);
constexpr int kBaud19200 = Code(kDeviceLink.baudRate);
constexpr int kEven = Code(kDeviceLink.parity);

q8sim::DeviceConfig ModbusDevice() {
    return CalibratedDevice(kAddress, kModbus, kBaud19200, kEven);
}

// A core whose stored settings are the device's own, scanning only them.
UpdaterCore& CoreFor(LiveCoreFixture& f, const q8test::SimLine& line,
                     DeviceLibraryApi* library = nullptr) {
    ScanChoice scan;
    scan.baudRates = Only({kBaud19200, 4});
    scan.parities = Only({0, kEven});
    UpdaterCore& w = f.CreateLive(
        {static_cast<std::uint8_t>(line.portNumber()), kAddress, kBaud19200, kEven, kModbus}, scan,
        library);
    w.SetRefreshTimerEnabled(false);
    return w;
}

// The device holds everything it held before, at its own link settings.
QString Differences(const q8sim::DeviceConfig& before, const q8sim::DeviceConfig& after) {
    QStringList d;
    if (after.address != before.address) d << QStringLiteral("address %1").arg(after.address);
    if (after.serialNumber != before.serialNumber) d << QStringLiteral("serial");
    if (after.protocol != before.protocol) d << QStringLiteral("protocol %1").arg(after.protocol);
    if (after.baudCode != before.baudCode) d << QStringLiteral("baud %1").arg(after.baudCode);
    if (after.parity != before.parity) d << QStringLiteral("parity %1").arg(after.parity);
    if (after.damping != before.damping) d << QStringLiteral("damping %1").arg(after.damping);
    if (after.outputRange != before.outputRange) d << QStringLiteral("range");
    if (after.directions != before.directions) d << QStringLiteral("directions");
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (std::abs(after.offsets[axis] - before.offsets[axis]) > 0.0015) d << "offset";
    }
    if (after.factory.calibrationTables != before.factory.calibrationTables) d << "tables";
    return d.join(QStringLiteral(", "));
}

StoredJournal UnfinishedJournalOf(LiveCoreFixture& f, std::int32_t serial, std::uint8_t address,
                                  const q8sim::DeviceConfig& tablesOf, int second) {
    UpdateJournal journal;
    journal.created = QDateTime(QDate(2026, 12, 1), QTime(10, 0, second));
    DeviceRecord& r = journal.record;
    r.identity.deviceType = 4;
    r.identity.serialNumber = serial;
    r.link = kDeviceLink;
    r.link.address = address;
    r.configuration = {2, {1.5, -2.25, 0.125}, 250, {1, 0, 1}};
    for (std::size_t t = 0; t < r.tables.size(); ++t) {
        for (std::size_t i = 0; i < r.tables[t].size(); ++i) {
            r.tables[t][i] = tablesOf.factory.calibrationTables[t][i];
        }
    }
    r.complete = true;
    journal.image = QStringLiteral("DEFAULT");
    const QString path =
        f.JournalFolder() + QStringLiteral("/") + JournalFileName(serial, journal.created);
    if (!QDir().mkpath(f.JournalFolder()) ||
        !WriteFileAtomically(path, JournalText(journal), FileKind::Journal).isEmpty()) {
        qFatal("cannot write a journal");
    }
    return {path, journal};
}

// The reset command has no answer on the wire: its refusal is scripted, and can be lifted.
class RefusableReset final : public ForwardingLibrary {
  public:
    using ForwardingLibrary::ForwardingLibrary;
    bool refuse = true;
    Q8StatusCode Q8_ResetDevice(std::uint8_t port, std::uint8_t address) override {
        return refuse ? Q8_STATUS_COMMAND_FAILED : ForwardingLibrary::Q8_ResetDevice(port, address);
    }
};

}  // namespace

class TestUpdateInvariants : public QObject {
    Q_OBJECT

  private slots:
    // The record's one codec: a journal written before the identity was kept still loads; a
    // backup and a journal written now read back to the same record; a record with a part
    // missing or out of range is refused with the part named.
    void recordCodec() {
        const QByteArray older = R"({"format": 1, "stage": "unfinished",
            "created": "2026-11-02T10:00:00.000", "ended": "",
            "device": {"deviceType": 4, "serialNumber": 4711, "address": 17},
            "savedLink": {"protocol": 1, "baudRateCode": 3, "parity": 2},
            "configuration": {"angleOutputRange": 2, "angleOffsets": [1.5, -2.25, 0.125],
                              "damping": 250, "directions": [1, 0, 1]},
            "calibrationTables": [TABLES], "image": "DEFAULT", "outcome": "", "verification": ""})";
        QStringList tables;
        for (int t = 0; t < 9; ++t) {
            QStringList entries;
            for (int i = 0; i < 37; ++i) entries << QString::number((t + 1) * 1000 - i * 77);
            tables << QLatin1Char('[') + entries.join(',') + QLatin1Char(']');
        }
        QByteArray text = older;
        text.replace("TABLES", tables.join(',').toLatin1());
        QString error;
        const std::optional<UpdateJournal> journal = ParseJournal(text, error);
        QVERIFY2(journal, qPrintable(error));
        const DeviceRecord& r = journal->record;
        QVERIFY(r.complete);
        QCOMPARE(r.identity.serialNumber, 4711);
        QCOMPARE(r.identity.deviceType, 4);
        QCOMPARE(r.link, (LinkSettings{17, Framing::Modbus, BaudRate::B19200, Parity::Even}));
        QCOMPARE(r.configuration.damping, 250);
        QCOMPARE(r.configuration.directions, (std::array<std::uint8_t, 3>{1, 0, 1}));
        QCOMPARE(r.configuration.angleOffsets[1], -2.25);
        QCOMPARE(r.tables[8][36], 9000 - 36 * 77);

        // The same record as a backup, with its identity texts.
        DeviceBackup backup;
        backup.created = QDateTime(QDate(2026, 12, 2), QTime(9, 0));
        backup.record = r;
        backup.record.identity.version = QStringLiteral("1.10");
        backup.record.identity.calibrationStatus = 0x1A;
        const QByteArray backupText = BackupText(backup);
        QVERIFY(backupText.contains("\"kind\": \"q8-device-backup\""));
        const std::optional<DeviceBackup> reread = ParseBackup(backupText, error);
        QVERIFY2(reread, qPrintable(error));
        QVERIFY(RecordDifferences(r, reread->record).isEmpty());
        QCOMPARE(reread->record.link, r.link);
        QCOMPARE(reread->record.identity.version, QStringLiteral("1.10"));
        QCOMPARE(reread->record.identity.calibrationStatus, 0x1A);
        // A backup is no journal, and a journal no backup.
        QVERIFY(!ParseJournal(backupText, error));
        QVERIFY(!ParseBackup(text, error));

        const struct {
            const char* from;
            const char* to;
            const char* says;
        } broken[] = {
            {"\"parity\": 2", "\"parity\": 7", "savedLink.parity is 7"},
            {"\"address\": 17", "\"address\": 0", "device.address is 0"},
            {"\"damping\": 250", "\"damping\": 70000", "configuration.damping is 70000"},
            {"\"directions\": [1, 0, 1]", "\"directions\": [1, 0]", "configuration.directions"},
            {"\"angleOutputRange\": 2", "\"angleOutputRange\": 256",
             "configuration.angleOutputRange is 256"},
            {"[1000,", "[40000,", "is 40000"},
            {"\"calibrationTables\"", "\"tables\"", "calibrationTables is missing"},
        };
        for (const auto& b : broken) {
            QByteArray damaged = text;
            damaged.replace(b.from, b.to);
            QVERIFY2(damaged != text, b.from);
            QVERIFY2(!ParseJournal(damaged, error), b.from);
            QVERIFY2(error.contains(QLatin1String(b.says)), qPrintable(error));
        }
    }

    // A device whose configuration could not be read whole when it was connected is not
    // updated: no journal, no flash command, no change of its framing; it stays reachable at
    // its own settings.
    void incompleteRecordErasesNothing_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("logged");
        QTest::newRow("output range")
            << 0x8C << QStringLiteral("Failed to get angle output range: ");
        QTest::newRow("offsets") << 0x85 << QStringLiteral("Failed to get angle offsets: ");
        QTest::newRow("damping") << 0x8A << QStringLiteral("Failed to get damping: ");
        QTest::newRow("directions") << 0x88 << QStringLiteral("Failed to get all directions: ");
    }
    void incompleteRecordErasesNothing() {
        QFETCH(int, command);
        QFETCH(QString, logged);
        const q8sim::DeviceConfig before = ModbusDevice();
        q8test::SimLine line(before);
        q8sim::Fault silent{q8sim::FaultKind::NoReply, command};
        silent.times = 4;  // both attempts of the read, whatever the library retries
        line->injectFault(0, silent);
        LiveCoreFixture f;
        UpdaterCore& w = CoreFor(f, line);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        line->clearFaults();
        // One list: begin() and end() of two lists built apart point into different buffers.
        const QStringList connected = LogLines(w);
        QVERIFY2(std::any_of(connected.begin(), connected.end(),
                             [&](const QString& l) { return l.startsWith(logged); }),
                 qPrintable(connected.join('\n')));

        w.cmdUpdateFirmware_Click();
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingFirmwareUpdate; }));
        QVERIFY2(Logged(w, QStringLiteral("The device's identity and configuration were not read "
                                          "whole: the update stops with the device untouched.")),
                 qPrintable(LogLines(w).join('\n')));
        QVERIFY(!Logged(w, QStringLiteral("Read calibration table(0,0)")));
        QVERIFY(JournalsIn(f.JournalFolder()).empty());
        const q8sim::DeviceConfig after = line->device(0);
        QVERIFY(!after.firmware.flashCommandsEnabled);
        QCOMPARE(after.version, before.version);
        QCOMPARE(Differences(before, after), QString());
    }

    // The second half: a table write the device acknowledges and drops, or refuses once, is
    // written again and the journal finished with the device verified; a write refused every
    // time leaves the journal unfinished, says so, and claims no success; a restore from that
    // journal on a calm line then gives the device everything back.
    void writeBackIsRetriedUntilTheDeviceReadsBackEqual_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("finished");
        QTest::newRow("table write dropped once")
            << static_cast<int>(q8sim::FaultKind::DroppedWrite) << 1 << true;
        QTest::newRow("table write refused once")
            << static_cast<int>(q8sim::FaultKind::StatusByte) << 1 << true;
        QTest::newRow("table write always dropped")
            << static_cast<int>(q8sim::FaultKind::DroppedWrite) << -1 << false;
    }
    void writeBackIsRetriedUntilTheDeviceReadsBackEqual() {
        QFETCH(int, kind);
        QFETCH(int, times);
        QFETCH(bool, finished);
        const q8sim::DeviceConfig before = ModbusDevice();
        q8test::SimLine line(before);
        LiveCoreFixture f;
        UpdaterCore& w = CoreFor(f, line);
        RunFirstHalf(w);
        QVERIFY(StateOf(w).PendingRestoreAfterUpdate);
        q8sim::Fault fault{static_cast<q8sim::FaultKind>(kind), 0xA2, 5};
        fault.times = times;
        line->injectFault(0, fault);
        f.view.yesAnswer = false;  // the restore offered at once is declined here
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        line->clearFaults();

        const QStringList log = LogLines(w);
        const auto journals = JournalsIn(f.JournalFolder());
        QCOMPARE(journals.size(), std::size_t{1});
        QCOMPARE(journals.front().journal.stage, finished ? Stage::Finished : Stage::Unfinished);
        QCOMPARE(log.contains(QStringLiteral("Update completed successfully.")), finished);
        QCOMPARE(test::LastUpdateOf(w).journalFinished, finished);
        // The link is back at the device's own settings on both outcomes.
        QCOMPARE(line->device(0).protocol, kModbus);
        QCOMPARE(line->device(0).baudCode, kBaud19200);
        QCOMPARE(line->device(0).parity, kEven);
        if (finished) {
            QVERIFY2(log.contains(QStringLiteral("Writing the configuration and calibration "
                                                 "tables again.")),
                     qPrintable(log.join('\n')));
            QCOMPARE(Differences(before, line->device(0)), QString());
            return;
        }
        // Said at once, with the journal, and offered for the restore.
        const QString kept = QStringLiteral("The update did not finish: the calibration backup ") +
                             journals.front().path +
                             QStringLiteral(
                                 " holds the device's configuration and calibration "
                                 "tables and is kept for a restore.");
        QVERIFY2(log.contains(kept), qPrintable(log.join('\n')));
        QCOMPARE(f.view.questions.size(), std::size_t{1});
        QVERIFY(!JournalLock::HeldElsewhere(journals.front().path));

        // A new update of the device is refused while the journal is unfinished.
        w.Log().Clear();
        w.SetOkToScan(true);
        QVERIFY(TickUntil(w, [&] { return w.IsConnected() && !StateOf(w).OkToScan; }));
        w.cmdUpdateFirmware_Click();
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingFirmwareUpdate; }));
        QVERIFY2(Logged(w, QStringLiteral("An earlier update of this device did not finish; its "
                                          "calibration backup is ") +
                               journals.front().path +
                               QStringLiteral(". Restore it before a new update.")),
                 qPrintable(LogLines(w).join('\n')));
        QVERIFY(!Logged(w, QStringLiteral("Read calibration table(0,0)")));

        // The restore on a calm line.
        test::ProcedureOf(w).ResumeFromJournal(journals.front(), false);
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        QVERIFY2(test::LastUpdateOf(w).journalFinished, qPrintable(LogLines(w).join('\n')));
        QCOMPARE(Differences(before, line->device(0)), QString());
        QVERIFY(UnfinishedJournals(f.JournalFolder()).empty());
    }

    // A first half that stops before the erase returns a Modbus device to Modbus framing, its
    // rate and its parity, so that its own master reaches it again.
    void stopBeforeTheEraseReturnsTheLink() {
        q8sim::DeviceConfig before = ModbusDevice();
        before.firmwareFaults.programmingFails = true;  // enabling the flash commands refused
        q8test::SimLine line(before);
        LiveCoreFixture f;
        UpdaterCore& w = CoreFor(f, line);
        RunFirstHalf(w);
        QVERIFY(Logged(w, QStringLiteral("Failed to enabled FLASH commands. ") + StatusText(8)));
        QVERIFY(!StateOf(w).PendingRestoreAfterUpdate);
        QCOMPARE(Differences(before, line->device(0)), QString());
        QCOMPARE(w.ActiveProtocol(), kModbus);
        QCOMPARE(ParityCodeOf(w), kEven);
        bool ok = false;
        w.UpdateReadout(ok);
        QVERIFY(ok);
        QCOMPARE(JournalsIn(f.JournalFolder()).front().journal.stage, Stage::Abandoned);
    }

    // Before the device leaves its link for the factory commands, a journal on disk records the
    // link it had (and nothing else of it is touched yet): a program that ends at the backup
    // leaves the device findable, and a stop there abandons the journal once the link is back.
    void linkIsJournaledBeforeItChanges() {
        const q8sim::DeviceConfig before = ModbusDevice();
        q8test::SimLine line(before);
        LiveCoreFixture f;
        UpdaterCore& w = CoreFor(f, line);
        std::vector<StoredJournal> atBackup;
        int protocolAtBackup = -1;
        f.view.onUpdateStep = [&](UpdateStep step) {
            if (step != UpdateStep::Backup) return true;
            atBackup = JournalsIn(f.JournalFolder());
            protocolAtBackup = line->device(0).protocol;
            return false;
        };
        RunFirstHalf(w);
        QCOMPARE(protocolAtBackup, 0);  // the device was in the Standard protocol then
        QCOMPARE(atBackup.size(), std::size_t{1});
        const UpdateJournal& journal = atBackup.front().journal;
        QCOMPARE(journal.stage, Stage::LinkChanged);
        QVERIFY(!journal.record.complete);
        QCOMPARE(journal.record.link, kDeviceLink);
        QCOMPARE(journal.record.identity.serialNumber, before.serialNumber);
        QCOMPARE(journal.record.identity.deviceType, 4);

        QCOMPARE(Differences(before, line->device(0)), QString());
        QCOMPARE(JournalsIn(f.JournalFolder()).front().journal.stage, Stage::Abandoned);
        QVERIFY(UnfinishedJournals(f.JournalFolder()).empty());
    }

    // An update cut off during the backup left the device in the Standard protocol without
    // parity and a LinkChanged journal: the resume (offered as the window offers it) puts the
    // link back and writes nothing else; the journal is then abandoned.
    void resumeOfALinkChangedJournalPutsTheLinkBack() {
        const q8sim::DeviceConfig own = ModbusDevice();
        q8sim::DeviceConfig left = own;
        left.protocol = 0;
        left.parity = 0;
        q8test::SimLine line(left);
        UpdateJournal journal;
        journal.stage = Stage::LinkChanged;
        journal.created = QDateTime(QDate(2026, 12, 1), QTime(10, 0, 0));
        journal.record.identity = {static_cast<std::int32_t>(own.serialNumber), 4, {}, {}, 0};
        journal.record.link = kDeviceLink;
        journal.record.configuration = {2, {1.5, -2.25, 0.125}, 250, {1, 0, 1}};
        journal.image = QStringLiteral("DEFAULT");
        LiveCoreFixture f;
        const QString path = f.JournalFolder() + QStringLiteral("/") +
                             JournalFileName(journal.record.identity.serialNumber, journal.created);
        QVERIFY(QDir().mkpath(f.JournalFolder()));
        QVERIFY(WriteFileAtomically(path, JournalText(journal), FileKind::Journal).isEmpty());

        // The window finds it where the cut-off update left it.
        UpdaterCore& w = f.CreateLive(
            {static_cast<std::uint8_t>(line.portNumber()), kAddress, kBaud19200, 0, 0});
        w.SetRefreshTimerEnabled(false);
        f.view.yesAnswer = true;
        w.ScanForDevice();
        QVERIFY2(w.IsConnected(), qPrintable(LogLines(w).join('\n')));
        QVERIFY2(test::LastUpdateOf(w).linkOnly && test::LastUpdateOf(w).linkRestored,
                 qPrintable(LogLines(w).join('\n')));
        QCOMPARE(f.view.questions.size(), std::size_t{1});
        QVERIFY2(f.view.questions.front().text.contains(
                     QStringLiteral("Return it to Modbus, 19200, even now?")),
                 qPrintable(f.view.questions.front().text));
        QCOMPARE(Differences(own, line->device(0)), QString());
        QCOMPARE(line->device(0).version, own.version);  // the flash was not touched
        QVERIFY(UnfinishedJournals(f.JournalFolder()).empty());
        QCOMPARE(JournalsIn(f.JournalFolder()).front().journal.stage, Stage::Abandoned);
    }

    // A final rate change the device refuses is no success: the journal stays unfinished.
    void refusedFinalRateChangeIsNoSuccess() {
        const q8sim::DeviceConfig before = ModbusDevice();
        q8test::SimLine line(before);
        LiveCoreFixture f;
        UpdaterCore& w = CoreFor(f, line);
        RunFirstHalf(w);
        q8sim::Fault refused{q8sim::FaultKind::StatusByte, 0x8F, 5};  // the baud-rate command
        line->injectFault(0, refused);
        f.view.yesAnswer = false;
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        QVERIFY2(!Logged(w, QStringLiteral("Update completed successfully.")),
                 qPrintable(LogLines(w).join('\n')));
        QVERIFY(!test::LastUpdateOf(w).linkRestored);
        QCOMPARE(UnfinishedJournals(f.JournalFolder()).size(), std::size_t{1});
        QVERIFY(line->device(0).baudCode != kBaud19200);
    }

    // A reset that is refused leaves the new image unstarted and the tables erased: the journal
    // stays unfinished, and a resume writes the firmware again, restarts the device and
    // restores everything.
    void refusedResetLeavesAJournalTheResumeFinishes() {
        const q8sim::DeviceConfig before = ModbusDevice();
        q8test::SimLine line(before);
        BoundDeviceLibrary real(LibraryLocations{{qEnvironmentVariable("Q8_BIN_DIR")}});
        RefusableReset library(real);
        LiveCoreFixture f;
        UpdaterCore& w = CoreFor(f, line, &library);
        RunFirstHalf(w);
        QVERIFY(Logged(w, QStringLiteral("Failed to re-initialized device. ") +
                              StatusText(Q8_STATUS_COMMAND_FAILED)));
        const std::vector<StoredJournal> unfinished = UnfinishedJournals(f.JournalFolder());
        QCOMPARE(unfinished.size(), std::size_t{1});
        QCOMPARE(unfinished.front().journal.record.identity.deviceType, 4);
        QCOMPARE(f.view.questions.size(), std::size_t{1});  // offered at once (declined here)

        library.refuse = false;
        test::ProcedureOf(w).ResumeFromJournal(unfinished.front(), true);
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        QVERIFY2(test::LastUpdateOf(w).journalFinished, qPrintable(LogLines(w).join('\n')));
        QCOMPARE(line->device(0).version, std::string("  1.12"));
        QCOMPARE(Differences(before, line->device(0)), QString());
        QVERIFY(UnfinishedJournals(f.JournalFolder()).empty());
    }

    // A device found at another address than the stored one has its type from the roll call,
    // never 0: the button is enabled and its journals can be matched.
    void rollCallAtAnotherAddressReadsTheType() {
        q8test::SimLine line(CalibratedDevice(12, 0, 4, 0));
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w =
            f.CreateLive({static_cast<std::uint8_t>(line.portNumber()), 30, 4, 0, 0}, scan);
        w.SetRefreshTimerEnabled(false);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        QCOMPARE(w.Address(), 12);
        QCOMPARE(ConnectionOf(w).Identity().deviceType, 4);
        QCOMPARE(ConnectionOf(w).Identity().serialNumber, 4711);
        QVERIFY(w.CommandEnabled(Command::UpdateFirmware));
    }

    // A device that lost its serial number (a fresh one at 127) could be either of two
    // unfinished updates: none is offered, and the log names both. With one, it is offered.
    void freshDeviceMatchingTwoJournalsIsNotGuessed() {
        q8sim::DeviceConfig fresh = ModbusDevice();
        fresh.address = 127;
        fresh.serialNumber = 1;
        fresh.protocol = 0;
        fresh.baudCode = 4;
        fresh.parity = 0;
        fresh.version = "  1.12";
        q8test::SimLine line(fresh);
        LiveCoreFixture f;
        const StoredJournal a = UnfinishedJournalOf(f, 4711, 17, ModbusDevice(), 1);
        const StoredJournal b = UnfinishedJournalOf(f, 4712, 18, ModbusDevice(), 2);
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w =
            f.CreateLive({static_cast<std::uint8_t>(line.portNumber()), 127, 4, 0, 0}, scan);
        w.SetRefreshTimerEnabled(false);
        f.view.yesAnswer = true;
        QVERIFY(TickUntil(
            w, [&] { return w.IsConnected() && !StateOf(w).OkToScan; }, 6));
        QVERIFY(f.view.questions.empty());
        const QStringList log = LogLines(w);
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&](const QString& l) {
                                 return l.startsWith(QStringLiteral("More than one unfinished "
                                                                    "update could be this "
                                                                    "device's")) &&
                                        l.contains(a.path) && l.contains(b.path);
                             }),
                 qPrintable(log.join('\n')));
        QVERIFY(!StateOf(w).PendingRestoreAfterUpdate);
        QCOMPARE(line->device(0).serialNumber, 1U);

        // The shared rule, and a journal in use by another update is not offered.
        const auto unfinished = UnfinishedJournals(f.JournalFolder());
        QCOMPARE(JournalsOfDevice(unfinished, 4, 1, 127).size(), std::size_t{2});
        QCOMPARE(JournalsOfDevice(unfinished, 4, 4712, 18).size(), std::size_t{1});
        QVERIFY(JournalsOfDevice(unfinished, 0, 4711, 17).empty());
        QVERIFY(JournalsOfDevice(unfinished, 4, 1, 5).empty());
        // Cut off between the address and the serial number written back: the journal of the
        // address it answers at.
        const auto addressOnly = JournalsOfDevice(unfinished, 4, 1, 18);
        QCOMPARE(addressOnly.size(), std::size_t{1});
        QCOMPARE(addressOnly.front().path, b.path);
        const std::optional<JournalLock> held = JournalLock::Acquire(b.path);
        QVERIFY(held);
        w.SetOkToScan(true);
        QVERIFY(TickUntil(
            w, [&] { return w.IsConnected() && !StateOf(w).OkToScan; }, 6));
        QCOMPARE(f.view.questions.size(), std::size_t{1});
        QVERIFY(f.view.questions.front().text.contains(QStringLiteral("serial number 4711")));
    }

    // One holder at a time: a second lock of the same journal fails while the first is held,
    // also from this process; releasing removes the lock file and frees the journal.
    void journalLockIsExclusive() {
        QTemporaryDir folder;
        const QString journal = folder.filePath(QStringLiteral("Q8-4711-20261201-100000.json"));
        std::optional<JournalLock> first = JournalLock::Acquire(journal);
        QVERIFY(first);
        QString error;
        QVERIFY(!JournalLock::Acquire(journal, &error));
        QVERIFY2(error.contains(QStringLiteral("in use by another update")), qPrintable(error));
        QVERIFY(JournalLock::HeldElsewhere(journal));
        JournalLock moved = std::move(*first);
        first.reset();
        QVERIFY(JournalLock::HeldElsewhere(journal));
        { const JournalLock released = std::move(moved); }
        QVERIFY(!JournalLock::HeldElsewhere(journal));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
        QVERIFY(JournalLock::Acquire(journal));
    }
};

QTEST_GUILESS_MAIN(TestUpdateInvariants)
#include "tst_update_invariants.moc"
