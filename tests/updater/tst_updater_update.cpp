// The firmware update against simulated devices through the real device libraries: a complete
// update proven by the device's own state, every way part of it can fail (a fault matrix), the
// journal on disk, the image choice with Ctrl held, and a file too short to be an image.
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QThread>

#include "core/bound_device_library.h"
#include "core/code_texts.h"
#include "core/persisted_settings.h"
#include "scripted_library.h"
#include "sim/firmware_image.h"
#include "update/built_in_image.h"
#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

using Stage = UpdateJournal::Stage;

const QStringList kReadLines = [] {
    QStringList lines;
    for (int i1 = 0; i1 < 3; ++i1) {
        for (int i2 = 0; i2 < 3; ++i2)
            lines << QStringLiteral("Read calibration table(%1,%2)").arg(i1).arg(i2);
    }
    return lines;
}();

const QStringList kTransferLines{
    QStringLiteral("Updating firmware... Note: the application will appear unresponsive."),
    QStringLiteral(
        "This process takes a little over a minute to complete when baud rate set to 9600."),
    QStringLiteral("Please do not unplug device while firmware is being updated.")};

QString StatusLine(const char* prefix, int status) {
    return QString::fromLatin1(prefix) + StatusText(status);
}

// Resets refused: the reset command has no answer on the wire, so the refusal is scripted.
class RefusingReset final : public ForwardingLibrary {
  public:
    using ForwardingLibrary::ForwardingLibrary;
    Q8StatusCode Q8_ResetDevice(std::uint8_t, std::uint8_t) override {
        return Q8_STATUS_COMMAND_FAILED;
    }
};

// Table replies as a line that repeats one delivers them: the copy answers the next table
// request, and every reply after it the request after its own, until a request of another command
// comes (its reply has another length: the link refuses what it reads and purges the line).
// stuck: nothing ever purges the stale reply. Calls are counted from 1.
class RepeatedTableReply final : public ForwardingLibrary {
  public:
    RepeatedTableReply(DeviceLibraryApi& next, int repeatedCall, bool stuck)
        : ForwardingLibrary(next), repeatedCall_(repeatedCall), stuck_(stuck) {}

    Q8StatusCode Q8_GetTable(std::uint8_t port, std::uint8_t address, std::uint8_t i1,
                             std::uint8_t i2, std::int32_t* values) override {
        CalibrationTable reply{};
        const Q8StatusCode status = next_.Q8_GetTable(port, address, i1, i2, reply.data());
        if (status != 0) return status;
        CalibrationTable answer = reply;
        if (stale_) {
            answer = *stale_;
            stale_ = reply;
        } else if (++calls_ == repeatedCall_) {
            stale_ = reply;  // its copy waits in the line
        }
        std::copy(answer.begin(), answer.end(), values);
        return 0;
    }
    Q8StatusCode Q8_GetDeviceInfo(std::uint8_t port, std::uint8_t address,
                                  std::uint32_t* serialNumber, std::uint8_t* version,
                                  std::uint8_t* productId,
                                  std::uint16_t* calibrationStatus) override {
        if (!stuck_) stale_.reset();
        return next_.Q8_GetDeviceInfo(port, address, serialNumber, version, productId,
                                      calibrationStatus);
    }

  private:
    int repeatedCall_;
    bool stuck_;
    int calls_ = 0;
    std::optional<CalibrationTable> stale_;
};

// "calibration table (0,1) (37 of 37 entries); ..." for the tables first to last (0 to 8): the
// calibrated device's tables differ from each other in every entry.
QString TablesDiffer(int first, int last) {
    QStringList tables;
    for (int t = first; t <= last; ++t) {
        tables
            << QStringLiteral("calibration table (%1,%2) (37 of 37 entries)").arg(t / 3).arg(t % 3);
    }
    return tables.join(QStringLiteral("; "));
}

QString ReadsDiffer(const char* read, const char* earlier, int first, int last) {
    return QStringLiteral(
               "The %1 read of the device's configuration and calibration tables "
               "differs from the %2: %3.")
        .arg(QLatin1String(read), QLatin1String(earlier), TablesDiffer(first, last));
}

struct AgreementRow {
    int repeatedCall = 0;
    bool stuck = false;
    QStringList lines;  // in this order
    bool updated = true;
};

std::map<QString, AgreementRow> AgreementRows() {
    const QString noAgreement = QStringLiteral(
        "No two of 4 reads of the device's configuration and calibration tables agree: nothing "
        "is saved from them, and the device is left as it was.");
    std::map<QString, AgreementRow> rows;
    // The first read is shifted from (0,1) on; the second (in the other order) and the third
    // read what the device holds.
    rows[QStringLiteral("a reply repeated in the first read")] = {
        1, false,
        kReadLines + QStringList{ReadsDiffer("second", "first", 1, 8),
                                 QStringLiteral("The third read agrees with the second: the "
                                                "backup holds what they read."),
                                 QStringLiteral("Enabled FLASH commands.")}};
    // The second read, (2,2) first, is shifted from (2,1) on; the third differs from it, and the
    // fourth agrees with the first.
    rows[QStringLiteral("a reply repeated in the second read")] = {
        10, false,
        kReadLines + QStringList{ReadsDiffer("second", "first", 0, 7),
                                 ReadsDiffer("third", "second", 0, 7),
                                 QStringLiteral("The fourth read agrees with the first: the "
                                                "backup holds what they read."),
                                 QStringLiteral("Enabled FLASH commands.")}};
    // Every read is shifted, each the same way as the read before the one before it: reads in
    // the same order agree on a shifted record, reads in opposite orders never do.
    rows[QStringLiteral("a stale reply that stays in the line")] = {
        1, true, kReadLines + QStringList{noAgreement}, false};
    return rows;
}

struct FaultRow {
    std::function<void(q8sim::DeviceConfig&)> device;
    std::vector<q8sim::Fault> faults;            // from the start
    std::vector<q8sim::Fault> faultsAfterReset;  // for the second half
    bool refuseReset = false;
    QStringList lines;             // in this order
    QStringList absent;            // never logged
    std::string version;           // what the device reports afterwards
    std::optional<Stage> journal;  // nullopt: no journal written
    bool tablesOnDevice = true;    // the device holds its tables afterwards
    QString repeatedLine;          // logged twice in a row: one line, repeated once
};

std::map<QString, FaultRow> FaultRows() {
    const QString tableFailed = QStringLiteral("Failed to read calibration table(0,0) = ") +
                                StatusText(Q8_STATUS_BAD_CHECK);
    const q8sim::Fault badTableReply{q8sim::FaultKind::WrongCheck, 0xA1};
    std::map<QString, FaultRow> rows;

    FaultRow once;
    once.faults = {badTableReply};
    once.faults[0].times = 2;  // one call: both attempts of its transaction
    once.lines = QStringList{QStringLiteral("Begin update process..."), tableFailed} + kReadLines +
                 QStringList{QStringLiteral("Enabled FLASH commands."),
                             QStringLiteral("Update completed successfully."),
                             QStringLiteral("Verified configuration and 9 calibration tables.")};
    once.version = "  1.12";
    once.journal = Stage::Finished;
    rows[QStringLiteral("table read fails once")] = once;

    FaultRow twice;
    twice.faults = {badTableReply};
    twice.faults[0].times = 4;
    twice.lines = {QStringLiteral("Begin update process..."), tableFailed};
    twice.repeatedLine = tableFailed;
    twice.absent = {QStringLiteral("Enabled FLASH commands."), kReadLines[0]};
    twice.version = "  1.10";
    rows[QStringLiteral("table read fails twice")] = twice;

    FaultRow enable;
    enable.device = [](q8sim::DeviceConfig& d) { d.firmwareFaults.programmingFails = true; };
    enable.lines = kReadLines + QStringList{StatusLine("Failed to enabled FLASH commands. ", 8)};
    enable.absent = {QStringLiteral("FLASH memory erased."), kTransferLines[0]};
    enable.version = "  1.10";
    enable.journal = Stage::Abandoned;
    rows[QStringLiteral("enable refused")] = enable;

    FaultRow erase;
    erase.device = [](q8sim::DeviceConfig& d) { d.firmwareFaults.eraseRefused = true; };
    erase.lines = {QStringLiteral("Enabled FLASH commands."),
                   StatusLine("Failed to erase FLASH memory. ", 7)};
    erase.absent = {kTransferLines[0]};
    erase.version = "  1.10";
    erase.journal = Stage::Unfinished;
    rows[QStringLiteral("erase refused")] = erase;

    FaultRow sum;
    sum.device = [](q8sim::DeviceConfig& d) { d.firmwareFaults.wrongSum = true; };
    sum.lines = QStringList{QStringLiteral("FLASH memory erased.")} + kTransferLines +
                QStringList{StatusLine("Failed to update firmware. ", Q8_STATUS_COMMAND_FAILED)};
    sum.absent = {QStringLiteral("Resetting device...")};
    sum.version = "  1.10";
    sum.journal = Stage::Unfinished;
    sum.tablesOnDevice = false;
    rows[QStringLiteral("wrong sum")] = sum;

    FaultRow silent;
    silent.faults = {{q8sim::FaultKind::NoReply, 0xB0}};
    silent.faults[0].times = 100;  // packets lost: the image never completes, no sum comes
    silent.lines =
        kTransferLines + QStringList{StatusLine("Failed to update firmware. ", Q8_STATUS_NO_DATA)};
    silent.absent = {QStringLiteral("Resetting device...")};
    silent.version = "  1.10";
    silent.journal = Stage::Unfinished;
    silent.tablesOnDevice = false;
    rows[QStringLiteral("device silent mid-transfer")] = silent;

    FaultRow reset;
    reset.refuseReset = true;
    reset.lines = {QStringLiteral("Firmware updated."),
                   StatusLine("Failed to re-initialized device. ", Q8_STATUS_COMMAND_FAILED)};
    reset.absent = {QStringLiteral("Device reset.")};
    reset.version = "  1.10";  // the new image waits for a restart
    reset.journal = Stage::Unfinished;
    reset.tablesOnDevice = false;
    rows[QStringLiteral("reset refused")] = reset;

    FaultRow gone;
    gone.device = [](q8sim::DeviceConfig& d) { d.firmwareFaults.silentAfterReset = true; };
    gone.lines = {QStringLiteral("Device re-initialized successully."),
                  QStringLiteral("Resetting device..."),
                  Testing(127, 1, "9600", "none", "Standard"), QStringLiteral("Device reset."),
                  QStringLiteral("Reloading calibration tables... Please wait.")};
    gone.absent = {QStringLiteral("Restored original parameters.")};
    gone.version = "  1.10";
    gone.journal = Stage::Unfinished;
    gone.tablesOnDevice = false;
    rows[QStringLiteral("device not answering at 127")] = gone;

    // A write refused once is made again: the device ends with everything, the journal
    // finished.
    FaultRow write;
    write.faultsAfterReset = {{q8sim::FaultKind::StatusByte, 0x8B, 3}};  // damping
    write.faultsAfterReset[0].times = 1;
    write.lines = {QStringLiteral("Device reset."),
                   StatusLine("Failed to restore damping value: ", 3),
                   QStringLiteral("Writing the configuration and calibration tables again."),
                   QStringLiteral("Restored original parameters."),
                   QStringLiteral("Update completed successfully."),
                   QStringLiteral("Verified configuration and 9 calibration tables.")};
    write.version = "  1.12";
    write.journal = Stage::Finished;
    rows[QStringLiteral("a restore write fails once")] = write;

    // A table write refused once: the row is skipped, the read-back finds it, and the second
    // pass writes it.
    FaultRow reload;
    reload.faultsAfterReset = {{q8sim::FaultKind::StatusByte, 0xA2, 5}};
    reload.faultsAfterReset[0].times = 1;
    reload.lines = {QStringLiteral("Restored original parameters."),
                    QStringLiteral("Reloading calibration tables..."),
                    StatusLine("Failed to reload calibration table (0,0) = ", 5),
                    QStringLiteral("Reloaded calibration table (1,0)."),
                    QStringLiteral("Reloaded calibration table (2,2)."),
                    QStringLiteral("Firmware is up to date for serial number 4711 on address 5."),
                    QStringLiteral("Verification found differences: calibration table (0,0) (37 "
                                   "of 37 entries); calibration table (0,1) (37 of 37 entries); "
                                   "calibration table (0,2) (37 of 37 entries)."),
                    QStringLiteral("Writing the configuration and calibration tables again."),
                    QStringLiteral("Reloaded calibration table (0,1)."),
                    QStringLiteral("Firmware download completed successfully."),
                    QStringLiteral("Update completed successfully."),
                    QStringLiteral("Verified configuration and 9 calibration tables.")};
    reload.version = "  1.12";
    reload.journal = Stage::Finished;
    rows[QStringLiteral("a table reload fails once")] = reload;
    return rows;
}

}  // namespace

class TestUpdaterUpdate : public QObject {
    Q_OBJECT

  private slots:
    // A configured, calibrated device in the Modbus protocol at 19200 baud, even parity,
    // address 17 comes back with the new firmware and everything else as it was: read back from
    // the simulated device itself.
    void completeUpdateInModbus() {
        const q8sim::DeviceConfig before = CalibratedDevice(17, 1, 3, 2);
        q8test::SimLine line(before);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.baudRates = Only({3});
        scan.parities = Only({2});
        UpdaterCore& w =
            f.CreateLive({static_cast<std::uint8_t>(line.portNumber()), 17, 3, 2, 1}, scan);

        RunFirstHalf(w);
        QVERIFY(StateOf(w).PendingRestoreAfterUpdate);
        QCOMPARE(w.Address(), 127);
        QCOMPARE(BaudRateCodeOf(w), 4);
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));

        const QStringList log = LogLines(w);
        const QStringList expected =
            QStringList{QStringLiteral("Begin update process..."),
                        // The factory commands need the Standard protocol without parity.
                        QStringLiteral("Changed from modbus to standard protocol."),
                        QStringLiteral("Changed to parity to none.")} +
            kReadLines +
            QStringList{QStringLiteral("Enabled FLASH commands."),
                        QStringLiteral("FLASH memory erased.")} +
            kTransferLines +
            QStringList{
                QStringLiteral("Firmware updated."),
                QStringLiteral("Device re-initialized successully."),
                QStringLiteral("Resetting device..."),
                Testing(127, line.portNumber(), "9600", "none", "Standard"),
                QStringLiteral("Device reset."),
                QStringLiteral("Reloading calibration tables... Please wait."),
                QStringLiteral("Restored original parameters."),
                QStringLiteral("Reloading calibration tables..."),
                QStringLiteral("Reloaded calibration table (0,0)."),
                QStringLiteral("Reloaded calibration table (2,2)."),
                QStringLiteral("Firmware download completed successfully."),
                QStringLiteral("Firmware is up to date for serial number 4711 on address 17."),
                // Back to the operator's link, as the settings commands log it.
                QStringLiteral("Changed from standard to modbus protocol."),
                QStringLiteral("Changed to even parity."),
                QStringLiteral("Changed baud rate to 19200."),
                QStringLiteral("Update completed successfully."),
                QStringLiteral("Verified configuration and 9 calibration tables.")};
        QVERIFY2(MissingInOrder(log, expected).isEmpty(),
                 qPrintable(MissingInOrder(log, expected) + "\n" + log.join('\n')));
        QVERIFY(!log.contains(QStringLiteral("Downloading DEFAULT")));
        // The backup is read twice, and the second read says nothing on a calm line.
        const qsizetype lastRead = log.indexOf(kReadLines.last());
        QVERIFY(lastRead >= 0 && lastRead + 1 < log.size());
        QVERIFY2(log.at(lastRead + 1).startsWith(QStringLiteral("Saved calibration backup to ")),
                 qPrintable(log.join('\n')));
        std::size_t tableReadsBeforeErase = 0;
        for (const q8sim::TakenRequest& request : line->takenRequests()) {
            if (request.command == 0xAF) break;
            if (request.command == 0xA1) ++tableReadsBeforeErase;
        }
        QCOMPARE(tableReadsBeforeErase, std::size_t{18});

        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.address, 17);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.protocol, 1);
        QCOMPARE(after.baudCode, 3);
        QCOMPARE(after.parity, 2);
        QCOMPARE(after.outputRange, 2);
        QCOMPARE(after.damping, 250);
        QCOMPARE(after.directions, before.directions);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            QVERIFY(std::abs(after.offsets[axis] - before.offsets[axis]) < 0.0015);
        }
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        // The link is back where the operator had it, and the device answers there.
        QCOMPARE(w.ActiveProtocol(), 1);
        QCOMPARE(BaudRateCodeOf(w), 3);
        QCOMPARE(ParityCodeOf(w), 2);
        QCOMPARE(w.Address(), 17);
        // The window shows that link: the marks, the port status, the identity read again.
        QVERIFY(f.view.marks[MenuMark::CommunicationsModeModbus]);
        QVERIFY(!f.view.marks[MenuMark::CommunicationsModeStandard]);
        for (int code = 0; code < 5; ++code) {
            QCOMPARE(f.view.marks[BaudRateMark(code)], code == 3);
        }
        QCOMPARE(w.Shown(ValueLabel::StatusPanel2),
                 QStringLiteral("Opened COM%1, 19200, even, 8, 1, Modbus.").arg(line.portNumber()));
        QCOMPARE(w.Shown(ValueLabel::SerialNo), QStringLiteral("4711"));
        QCOMPARE(w.Shown(ValueLabel::Version), QStringLiteral("1.12"));
        bool ok = false;
        w.UpdateReadout(ok);
        QVERIFY(ok);

        // The journal is the technician's record: finished, verified, with the tables.
        const auto journals = JournalsIn(f.JournalFolder());
        QCOMPARE(journals.size(), std::size_t{1});
        const UpdateJournal& journal = journals.front().journal;
        QCOMPARE(journal.stage, Stage::Finished);
        QCOMPARE(journal.record.identity.serialNumber, 4711);
        QCOMPARE(journal.record.identity.deviceType, 4);
        QCOMPARE(journal.record.link.address, 17);
        QCOMPARE(journal.record.link.framing, Framing::Modbus);
        QCOMPARE(journal.record.link.baudRate, BaudRate::B19200);
        QCOMPARE(journal.record.link.parity, Parity::Even);
        QCOMPARE(journal.record.configuration.damping, 250);
        QCOMPARE(journal.record.configuration.directions, before.directions);
        QCOMPARE(journal.image, QStringLiteral("DEFAULT"));
        QVERIFY(SameTables(journal.record.tables, before));
        QCOMPARE(journal.verification,
                 QStringLiteral("Verified configuration and 9 calibration tables."));
        QVERIFY(QFileInfo(journals.front().path).fileName().startsWith(QStringLiteral("Q8-4711-")));
    }

    void faultMatrix_data() {
        QTest::addColumn<QString>("row");
        for (const auto& [name, row] : FaultRows()) QTest::newRow(qPrintable(name)) << name;
    }

    // Every failure row of the update: the lines logged, the state left in the device, and
    // whether the journal holds the tables.
    void faultMatrix() {
        QFETCH(QString, row);
        const FaultRow r = FaultRows().at(row);
        q8sim::DeviceConfig before = CalibratedDevice(5, 0, 4, 0);
        if (r.device) r.device(before);
        q8test::SimLine line(before);
        for (const q8sim::Fault& fault : r.faults) line->injectFault(0, fault);

        BoundDeviceLibrary real(LibraryLocations{{qEnvironmentVariable("Q8_BIN_DIR")}});
        RefusingReset refusing(real);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 5, 4, 0, 0}, scan, r.refuseReset ? &refusing : nullptr);

        RunFirstHalf(w);
        line->clearFaults();
        for (const q8sim::Fault& fault : r.faultsAfterReset) line->injectFault(0, fault);
        if (StateOf(w).PendingRestoreAfterUpdate && w.IsConnected()) {
            QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        }

        const QStringList log = LogLines(w);
        QVERIFY2(MissingInOrder(log, r.lines).isEmpty(),
                 qPrintable(MissingInOrder(log, r.lines) + "\n" + log.join('\n')));
        for (const QString& text : r.absent) QVERIFY2(!log.contains(text), qPrintable(text));
        if (!r.repeatedLine.isEmpty()) {
            const int repeated = static_cast<int>(log.indexOf(r.repeatedLine));
            QCOMPARE(w.Log().LineAt(repeated).repeated, QStringLiteral("1"));
        }

        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, r.version);
        QCOMPARE(after.factory.calibrationTables == before.factory.calibrationTables,
                 r.tablesOnDevice);

        const auto journals = JournalsIn(f.JournalFolder());
        QCOMPARE(journals.size(), std::size_t{r.journal ? 1U : 0U});
        if (r.journal) {
            QCOMPARE(journals.front().journal.stage, *r.journal);
            QVERIFY(SameTables(journals.front().journal.record.tables, before));
        }
    }

    void backupReadsMustAgree_data() {
        QTest::addColumn<QString>("row");
        for (const auto& [name, row] : AgreementRows()) QTest::newRow(qPrintable(name)) << name;
    }

    // A table reply carries no table index: a repeated one shifts the tables read after it.
    // Only a record two reads agree on is journaled and written back, and when none agree the
    // flash is never touched.
    void backupReadsMustAgree() {
        QFETCH(QString, row);
        const AgreementRow r = AgreementRows().at(row);
        const q8sim::DeviceConfig before = CalibratedDevice(5, 0, 4, 0);
        q8test::SimLine line(before);
        BoundDeviceLibrary real(LibraryLocations{{qEnvironmentVariable("Q8_BIN_DIR")}});
        RepeatedTableReply repeating(real, r.repeatedCall, r.stuck);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 5, 4, 0, 0}, scan, &repeating);

        RunFirstHalf(w);
        if (StateOf(w).PendingRestoreAfterUpdate) {
            QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        }
        const QStringList log = LogLines(w);
        QVERIFY2(MissingInOrder(log, r.lines).isEmpty(),
                 qPrintable(MissingInOrder(log, r.lines) + "\n" + log.join('\n')));

        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QCOMPARE(after.damping, before.damping);
        QCOMPARE(after.outputRange, before.outputRange);
        QCOMPARE(after.directions, before.directions);
        QCOMPARE(after.serialNumber, before.serialNumber);
        const auto journals = JournalsIn(f.JournalFolder());
        if (!r.updated) {
            QVERIFY(!log.contains(QStringLiteral("Enabled FLASH commands.")));
            QVERIFY(!after.firmware.flashCommandsEnabled && !after.firmware.erased);
            QCOMPARE(after.version, before.version);
            QVERIFY(journals.empty());  // nothing saved, and the link never changed
            QVERIFY(test::LastUpdateOf(w).backupDisagreed);
            return;
        }
        QCOMPARE(after.version, std::string("  1.12"));
        QVERIFY(Logged(w, QStringLiteral("Verified configuration and 9 calibration tables.")));
        QCOMPARE(journals.size(), std::size_t{1});
        QCOMPARE(journals.front().journal.stage, Stage::Finished);
        QVERIFY(SameTables(journals.front().journal.record.tables, before));
    }

    // The program is killed (SIGKILL) in the middle of the transfer. The cut-off device is
    // flashed again by other means (here the factory library directly) and then answers as a
    // freshly updated device at address 127 with nothing of its own left. The updater, started
    // again, finds it, offers the unfinished journal, and on yes gives the device its address,
    // serial number, configuration, tables and link settings back.
    void crashDuringTheTransferIsRestoredFromTheJournal() {
        const q8sim::DeviceConfig before = CalibratedDevice(17, 1, 3, 2);
        q8test::SimLine line(before);
        LiveCoreFixture f;
        QVERIFY(QDir().mkpath(f.JournalFolder()));

        StoredSettings stored;
        stored.comport = static_cast<std::uint8_t>(line.portNumber());
        stored.Address = 17;
        stored.BaudRateCode = 3;
        stored.Parity = 2;
        stored.ActiveProtocol = 1;
        stored.ScanBaudRate = Only({3, 4});
        stored.ScanParity = Only({0, 2});
        stored.LogPath = f.folder.path();
        {
            SettingsStore store(f.SettingsFile());
            q8::WriteSettings(stored, store);
            QVERIFY(!store.Save());
        }

        // The line stops listening after 1000 image packets: the probe is held in the middle of
        // its transfer, however fast it runs, until it is killed.
        line->holdAfter(0xB0, 1000);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"),
                           QString::fromStdString(line.portDir().string()));
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(Q8_UPDATE_CRASH_PROBE), {f.SettingsFile(), f.JournalFolder()});
        QVERIFY(child.waitForStarted());
        QVERIFY2(line->waitUntilHeld(std::chrono::seconds(60)),
                 qPrintable(QString::fromLocal8Bit(child.readAllStandardOutput())));
        QVERIFY(child.state() == QProcess::Running);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        line->release(true);  // what the dead host left in the pty is gone with it

        q8sim::DeviceConfig cut = line->device(0);
        QVERIFY2(cut.firmware.erased && cut.firmware.received.size() < 32768,
                 qPrintable(QStringLiteral("erased %1, %2 bytes received")
                                .arg(cut.firmware.erased)
                                .arg(cut.firmware.received.size())));
        const auto unfinished = UnfinishedJournals(f.JournalFolder());
        QCOMPARE(unfinished.size(), std::size_t{1});
        QVERIFY(SameTables(unfinished.front().journal.record.tables, before));

        // The flash by other means: the device was left in the Standard protocol by the update.
        {
            BoundDeviceLibrary flasher(LibraryLocations{{qEnvironmentVariable("Q8_BIN_DIR")}});
            const auto port = static_cast<std::uint8_t>(line.portNumber());
            QCOMPARE(flasher.Q8_InitCommSettingProtocolAndParity(port, 0, 3, 0), 0);
            QCOMPARE(flasher.Q8_EnableFirmwareUpdate(port, 17), 0);
            QCOMPARE(flasher.Q8_EraseFlash(port, 17), 0);
            QCOMPARE(flasher.Q8_UpdateFirmware(port, 17, BuiltInFirmwareImage().data()), 0);
            QCOMPARE(flasher.Q8_ResetDevice(port, 17), 0);
        }
        QThread::msleep(1000);  // the restart
        QCOMPARE(line->device(0).address, 127);
        QCOMPARE(line->device(0).serialNumber, 1U);
        // Started again.
        f.view.yesAnswer = true;
        UpdaterCore& w = f.Create(f.LiveEnvironment());
        w.LoadSettings();
        w.SetOkToScan(false);
        // The scan probes only while the timer runs. The first connection takes the device that
        // answered the roll call and asks for a rescan, which reads its type.
        QVERIFY2(TickUntil(
                     w, [&] { return !f.view.questions.empty(); }, 8),
                 qPrintable(LogLines(w).join('\n')));
        w.SetRefreshTimerEnabled(false);
        QVERIFY(w.IsConnected());
        QCOMPARE(w.Address(), 127);
        QCOMPARE(f.view.questions.size(), std::size_t{1});
        QVERIFY2(f.view.questions.front().text.contains(QStringLiteral("serial number 4711")),
                 qPrintable(f.view.questions.front().text));
        QVERIFY(!f.view.questions.front().noIsDefault);
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        QVERIFY2(Logged(w, QStringLiteral("Verified configuration and 9 calibration tables.")),
                 qPrintable(LogLines(w).join('\n')));

        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.address, 17);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.protocol, 1);
        QVERIFY2(after.baudCode == 3 && after.parity == 2,
                 qPrintable(LogLines(w).mid(LogLines(w).size() - 8).join('\n')));
        QCOMPARE(after.damping, 250);
        QCOMPARE(after.outputRange, 2);
        QCOMPARE(after.directions, before.directions);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QVERIFY(UnfinishedJournals(f.JournalFolder()).empty());

        // A journal once restored is not offered again.
        f.view.questions.clear();
        w.SetOkToScan(true);
        w.RefreshTimer_Timer();
        QVERIFY(f.view.questions.empty());
    }

    // Declining the offer leaves the journal as it is and does not ask again for it.
    void declinedJournalIsKept() {
        q8test::SimLine line(CalibratedDevice(5, 0, 4, 0));
        LiveCoreFixture f;
        UpdateJournal journal;
        journal.created = QDateTime::currentDateTime();
        journal.record.identity.deviceType = 4;
        journal.record.identity.serialNumber = 4711;
        journal.record.link.address = 5;
        journal.record.link.baudRate = BaudRate::B9600;
        journal.record.configuration.damping = 250;  // a device holds 2 to 5000
        const QString path =
            f.JournalFolder() + QStringLiteral("/") + JournalFileName(4711, journal.created);
        QVERIFY(WriteFileAtomically(path, JournalText(journal), FileKind::Journal).isEmpty());
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 5, 4, 0, 0}, scan);
        w.SetRefreshTimerEnabled(false);
        f.view.yesAnswer = false;
        w.ScanForDevice();
        QCOMPARE(f.view.questions.size(), std::size_t{1});
        QVERIFY(!StateOf(w).PendingRestoreAfterUpdate);
        QVERIFY(Logged(w, QStringLiteral("Calibration backup not restored: ") + path));
        w.ScanForDevice();
        QCOMPARE(f.view.questions.size(), std::size_t{1});
        QCOMPARE(UnfinishedJournals(f.JournalFolder()).size(), std::size_t{1});
        QCOMPARE(line->device(0).damping, 250);
    }

    // A journal that cannot be written stops the update before the flash is touched.
    void journalWriteFailureStopsBeforeTheErase() {
        q8test::SimLine line(CalibratedDevice(5, 0, 4, 0));
        LiveCoreFixture f;
        f.writeJournal = [](const QString&, const QByteArray&) {
            return QStringLiteral("No space left on device");
        };
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 5, 4, 0, 0}, scan);
        RunFirstHalf(w);

        const QStringList log = LogLines(w);
        QVERIFY2(MissingInOrder(log, kReadLines).isEmpty(), qPrintable(log.join('\n')));
        const auto failed = std::find_if(log.begin(), log.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("Failed to save the calibration backup to ")) &&
                   l.endsWith(QStringLiteral(": No space left on device. The update stops "
                                             "before the flash is erased."));
        });
        QVERIFY2(failed != log.end(), qPrintable(log.join('\n')));
        QVERIFY(!log.contains(QStringLiteral("Enabled FLASH commands.")));
        QVERIFY(!line->device(0).firmware.flashCommandsEnabled);
        QCOMPARE(line->device(0).version, std::string("  1.10"));
        QVERIFY(!StateOf(w).PendingRestoreAfterUpdate);
    }

    // The image choice: a plain click takes the built-in image; Ctrl+click asks for a file with
    // the dialog's title, filter and proposed name; cancel and a missing file are logged and
    // start nothing; a file shorter than an image is refused with its length; a longer file
    // sends its first 32768 bytes.
    void ctrlClickChoosesTheImage() {
        CoreFixture f;
        UpdaterCore& w = f.Create();
        w.SetRefreshTimerEnabled(false);

        w.cmdUpdateFirmware_Click();
        QVERIFY(StateOf(w).PendingFirmwareUpdate);
        QCOMPARE(StateOf(w).FirmwareFileName, QStringLiteral("DEFAULT"));
        QVERIFY(f.view.openRequests.empty());
        StateOf(w).PendingFirmwareUpdate = false;

        w.Form_KeyDown(kKeyCodeControl);
        f.view.openAnswer.reset();
        w.cmdUpdateFirmware_Click();
        QCOMPARE(f.view.openRequests.size(), std::size_t{1});
        const FileDialogRequest& asked = f.view.openRequests.front();
        QCOMPARE(asked.title, QStringLiteral("Select Q8 Firmware File To Download"));
        QCOMPARE(asked.filter, QStringLiteral("Q8 Firmware Files (*.bin)|*.bin"));
        QCOMPARE(asked.fileName, QStringLiteral("firmware.bin"));
        QCOMPARE(LogLines(w).last(),
                 QStringLiteral("Update Firmware(): Cancel was selected. Filename = DEFAULT"));
        QVERIFY(!StateOf(w).PendingFirmwareUpdate);
        QVERIFY(!StateOf(w).CtrlKeyDown);

        const QString missing = f.folder.filePath(QStringLiteral("missing.bin"));
        w.Form_KeyDown(kKeyCodeControl);
        f.view.openAnswer = missing;
        w.cmdUpdateFirmware_Click();
        QCOMPARE(LogLines(w).last(),
                 QStringLiteral("Update Firmware(): File not found. Filename = ") + missing);
        QVERIFY(!StateOf(w).PendingFirmwareUpdate);

        const QString shortFile = f.folder.filePath(QStringLiteral("short.bin"));
        {
            QFile file(shortFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1000, '\x5A'));
        }
        w.Form_KeyDown(kKeyCodeControl);
        f.view.openAnswer = shortFile;
        w.cmdUpdateFirmware_Click();
        QCOMPARE(LogLines(w).last(),
                 QStringLiteral("Update Firmware(): The file is 1000 bytes long; a firmware image "
                                "is 32768 bytes. Filename = ") +
                     shortFile);
        QVERIFY(!StateOf(w).PendingFirmwareUpdate);

        // A plain click after a Ctrl+click goes back to the built-in image.
        w.Form_KeyDown(kKeyCodeControl);
        f.view.openAnswer = shortFile;
        w.cmdUpdateFirmware_Click();
        w.cmdUpdateFirmware_Click();
        QVERIFY(StateOf(w).PendingFirmwareUpdate);
        QCOMPARE(StateOf(w).FirmwareFileName, QStringLiteral("DEFAULT"));
    }

    // A chosen image goes across whole (the device reports the version of its header); a file
    // longer than an image is refused with its length when it is chosen, and one that became
    // short after it was chosen is refused before the device is touched.
    void chosenFileGoesAcrossOrIsRefused() {
        q8test::SimLine line(CalibratedDevice(5, 0, 4, 0));
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 5, 4, 0, 0}, scan);
        w.SetRefreshTimerEnabled(false);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());

        const QString path = f.folder.filePath(QStringLiteral("firmware.bin"));
        QByteArray image(reinterpret_cast<const char*>(BuiltInFirmwareImage().data()), 32768);
        q8sim::writeFirmwareHeader(
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(image.data()), 32768), 4,
            "1.13");
        const QString longer = f.folder.filePath(QStringLiteral("longer.bin"));
        for (const auto& [name, content] :
             {std::pair{path, image}, std::pair{longer, image + QByteArray(100, '\0')}}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        w.Form_KeyDown(kKeyCodeControl);
        f.view.openAnswer = longer;
        w.cmdUpdateFirmware_Click();
        QVERIFY(!StateOf(w).PendingFirmwareUpdate);
        QCOMPARE(LogLines(w).last(),
                 QStringLiteral("Update Firmware(): The file is 32868 bytes long; a firmware image "
                                "is 32768 bytes. Filename = ") +
                     longer);

        w.Form_KeyDown(kKeyCodeControl);
        f.view.openAnswer = path;
        w.cmdUpdateFirmware_Click();
        QVERIFY(StateOf(w).PendingFirmwareUpdate);
        QVERIFY(TickUntil(w, [&] {
            return !StateOf(w).PendingFirmwareUpdate && !StateOf(w).PendingRestoreAfterUpdate;
        }));
        QVERIFY2(Logged(w, QStringLiteral("Downloading ") + path),
                 qPrintable(LogLines(w).join('\n')));
        QVERIFY2(Logged(w, QStringLiteral("Verified configuration and 9 calibration tables.")),
                 qPrintable(LogLines(w).join('\n')));
        QCOMPARE(line->device(0).version, std::string("  1.13"));
        QCOMPARE(line->device(0).address, 5);

        w.Form_KeyDown(kKeyCodeControl);
        w.cmdUpdateFirmware_Click();
        QVERIFY(StateOf(w).PendingFirmwareUpdate);
        QVERIFY(QFile::resize(path, 32767));
        w.Log().Clear();
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingFirmwareUpdate; }));
        const QStringList log = LogLines(w);
        QVERIFY2(MissingInOrder(log, {QStringLiteral("Begin update process..."),
                                      QStringLiteral("Failed to update firmware: the file %1 is "
                                                     "32767 bytes long; a firmware image is 32768 "
                                                     "bytes")
                                          .arg(path)})
                     .isEmpty(),
                 qPrintable(log.join('\n')));
        QVERIFY(!log.contains(kReadLines[0]));
        QVERIFY(!line->device(0).firmware.flashCommandsEnabled);
        QCOMPARE(line->device(0).version, std::string("  1.13"));
    }

    // The window checks the chosen image against the device before anything changes: another
    // type's image is refused with a message; an older or an unchecked one is flashed only after
    // a Yes; the version the device runs is flashed again without a question. A No or a refusal
    // leaves the device (a Modbus device with parity, so that a changed link shows) untouched.
    void windowAsksOrRefusesBeforeTheErase() {
        QByteArray headerless(reinterpret_cast<const char*>(BuiltInFirmwareImage().data()), 32768);
        headerless[0] = 'q';
        const auto headed = [](std::uint8_t type, const char* version, std::uint8_t format) {
            QByteArray image(reinterpret_cast<const char*>(BuiltInFirmwareImage().data()), 32768);
            q8sim::writeFirmwareHeader(
                std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(image.data()), 32768), type,
                version, format);
            return image;
        };
        const struct {
            const char* kind;
            QByteArray image;  // empty: the built-in one (a plain click)
            bool yes;
            QStringList questions;  // asked, in order (%1: the image's path)
            QString message;        // shown; empty: none
            std::string version;    // the device's afterwards
        } cases[] = {
            {"another type",
             headed(5, "1.12", 2),
             true,
             {},
             QStringLiteral("The image %1 is for device type 5; the device is of type 4.\r\n\r\n"
                            "Nothing was sent to the device."),
             "  1.10"},
            {"older, no",
             headed(4, "1.09", 2),
             false,
             {QStringLiteral("The image %1 holds firmware 1.09, older than the device's 1.10."
                             "\r\n\r\nFlash the older firmware?")},
             {},
             "  1.10"},
            {"headerless, no",
             headerless,
             false,
             {QStringLiteral("The image %1 has no Q8 image header: its device type and version "
                             "were not checked.\r\n\r\nFlash it anyway?")},
             {},
             "  1.10"},
            {"older and format 1, yes",
             headed(4, "1.09", 1),
             true,
             {QStringLiteral("The image %1 has a format-1 header: its device type and version "
                             "were checked, but nothing checks its content, so a damaged file "
                             "would not be noticed.\r\n\r\nFlash it anyway?"),
              QStringLiteral("The image %1 holds firmware 1.09, older than the device's 1.10."
                             "\r\n\r\nFlash the older firmware?")},
             {},
             "  1.09"},
            {"the version it runs", {}, false, {}, {}, "  1.12"},
        };
        for (const auto& c : cases) {
            q8sim::DeviceConfig before = CalibratedDevice(5, 1, 0, 2);  // Modbus, 115200, even
            if (c.image.isEmpty()) before.version = "  1.12";
            q8test::SimLine line(before);
            LiveCoreFixture f;
            ScanChoice scan;
            scan.protocols = Only({1});
            scan.baudRates = Only({0});
            scan.parities = Only({2});
            UpdaterCore& w = f.CreateLive({1, 5, 0, 2, 1}, scan);
            w.SetRefreshTimerEnabled(false);
            w.ScanForDevice();
            QVERIFY(w.IsConnected());
            const QString path = f.folder.filePath(QStringLiteral("firmware.bin"));
            if (!c.image.isEmpty()) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(c.image);
                file.close();
                w.Form_KeyDown(kKeyCodeControl);
                f.view.openAnswer = path;
            }
            f.view.yesAnswer = c.yes;
            w.cmdUpdateFirmware_Click();
            QVERIFY(StateOf(w).PendingFirmwareUpdate);
            QVERIFY(TickUntil(w, [&] {
                return !StateOf(w).PendingFirmwareUpdate && !StateOf(w).PendingRestoreAfterUpdate;
            }));
            const QString log = LogLines(w).join('\n');
            QStringList asked;
            for (const auto& question : f.view.questions) {
                asked << question.text;
                QVERIFY(question.noIsDefault);
            }
            QStringList expected;
            for (const QString& question : c.questions) expected << question.arg(path);
            QCOMPARE(asked, expected);
            QStringList shown;
            for (const auto& message : f.view.messages) shown << message.text;
            QCOMPARE(shown, c.message.isEmpty() ? QStringList() : QStringList{c.message.arg(path)});

            const q8sim::DeviceConfig after = line->device(0);
            QVERIFY2(after.version == c.version, c.kind);
            QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
            QCOMPARE(after.offsets, before.offsets);
            QCOMPARE(after.damping, before.damping);
            QCOMPARE(after.protocol, 1);
            QCOMPARE(after.parity, 2);
            QCOMPARE(after.address, 5);
            const bool flashed = after.version != before.version || c.image.isEmpty();
            if (flashed) {
                QVERIFY2(Logged(w, "Verified configuration and 9 calibration tables."),
                         qPrintable(log));
                continue;
            }
            // Not flashed: nothing written, no journal, and the button offered again.
            for (const q8sim::TakenRequest& r : line->takenRequests()) {
                QVERIFY2(!r.isWrite, qPrintable(QString::number(r.command, 16)));
            }
            QVERIFY(JournalsIn(f.JournalFolder()).empty());
            QVERIFY(f.view.enabled[Command::UpdateFirmware]);
            QVERIFY2(log.contains(c.message.isEmpty()
                                      ? QStringLiteral("Update cancelled before the erase: the "
                                                       "image %1 was not flashed: the operator "
                                                       "said no. Nothing was sent to the device.")
                                            .arg(path)
                                      : QStringLiteral("Update refused before the erase: the "
                                                       "image %1 is for device type 5")
                                            .arg(path)),
                     qPrintable(log));
        }
    }
};

QTEST_GUILESS_MAIN(TestUpdaterUpdate)
#include "tst_updater_update.moc"
