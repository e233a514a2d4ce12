// The fast transfer: device and host moved to the fastest rate a line carries for an update, and
// the way back when the line does not carry it, against simulated devices on ptys (a long line
// that refuses, garbles or drops the faster rates), through the real device libraries; the whole
// update with it on the core and through q8ctl; the journal's note of the rate.
#include <QProcess>
#include <QTest>

#include "core/bound_device_library.h"
#include "core/persisted_settings.h"
#include "core/settings_store.h"
#include "update/transfer_rate.h"
#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

constexpr std::uint8_t kAddress = 17;
// The codes the simulator and the settings hold.
constexpr std::int32_t kStandard = Code(Framing::Standard);
constexpr std::int32_t kModbus = Code(Framing::Modbus);
constexpr std::int32_t kNoParity = Code(Parity::None);
constexpr std::int32_t kEven = Code(Parity::Even);

// A simulated line on COM1 of a private port folder, optionally a long one.
struct LongLineSim {
    q8sim::PortDir dir;
    q8sim::Simulator sim;

    explicit LongLineSim(const q8sim::DeviceConfig& device,
                         std::optional<q8sim::LongLine> longLine = std::nullopt)
        : sim(Options(dir, longLine), {device}) {}

    static q8sim::SimulatorOptions Options(const q8sim::PortDir& dir,
                                           std::optional<q8sim::LongLine> longLine) {
        q8sim::SimulatorOptions options;
        options.portDir = dir.path();
        options.portNumber = 1;
        options.longLine = longLine;
        return options;
    }
};

// The real libraries next to the tests.
LibraryLocations TestLibraries() {
    LibraryLocations locations;
    locations.folders << qEnvironmentVariable("Q8_BIN_DIR");
    return locations;
}

// The device answers its identity at these settings (the host port opened there).
bool AnswersAt(DeviceLibraryApi& library, std::int32_t code, std::int32_t parity) {
    if (library.Q8_InitCommSettingProtocolAndParity(1, kStandard, code,
                                                    static_cast<std::uint8_t>(parity)) != 0) {
        return false;
    }
    std::uint32_t serial = 0;
    std::array<std::uint8_t, 6> version{};
    std::array<std::uint8_t, 6> product{};
    std::uint16_t calibration = 0;
    return library.Q8_GetDeviceInfo(1, kAddress, &serial, version.data(), product.data(),
                                    &calibration) == 0 &&
           serial == 4711;
}

std::size_t ImagePacketsAt(const q8sim::Simulator& sim, int baudCode) {
    const auto frames = sim.receivedFrames();
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [&](const q8sim::ReceivedFrame& f) {
            return f.bytes.size() == 8 && f.bytes[2] == 0xB0 && f.baudCode == baudCode;
        }));
}

std::size_t TableWritesAt(const q8sim::Simulator& sim, int baudCode) {
    const auto frames = sim.receivedFrames();
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [&](const q8sim::ReceivedFrame& f) {
            return f.bytes.size() > 3 && f.bytes[2] == 0xA2 && f.baudCode == baudCode;
        }));
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

}  // namespace

class TestFastTransfer : public QObject {
    Q_OBJECT

  private slots:
    // A Standard device with even parity at 9600 goes to 115200 (with its parity) and back; the
    // simulated device itself says where it is.
    void raisesToTheFastestRateAndBack() {
        LongLineSim line(CalibratedDevice(kAddress, kStandard, 4, kEven));
        BoundDeviceLibrary library(TestLibraries());
        QVERIFY(AnswersAt(library, 4, kEven));

        const std::vector<std::int32_t> rates = TransferRatesFrom(0, 4);
        QCOMPARE(rates, (std::vector<std::int32_t>{0, 1, 2, 3}));
        const TransferRateResult up = RaiseTransferRate(
            library, 1, {kAddress, Framing::Standard, BaudRate::B9600, Parity::Even}, rates);
        QVERIFY(up.changed);
        QVERIFY(!up.fellBack);
        QCOMPARE(up.baudRateCode, 0);
        QCOMPARE(up.failedStep, TransferRateStep::None);
        QCOMPARE(line.sim.device(0).baudCode, 0);
        QCOMPARE(line.sim.device(0).parity, kEven);
        // The host was left at 115200 with even parity: the next read needs no reopen.
        std::uint32_t serial = 0;
        std::array<std::uint8_t, 6> version{};
        std::array<std::uint8_t, 6> product{};
        std::uint16_t calibration = 0;
        QCOMPARE(library.Q8_GetDeviceInfo(1, kAddress, &serial, version.data(), product.data(),
                                          &calibration),
                 0);

        const TransferRateResult down = ReturnToRate(
            library, 1, {kAddress, Framing::Standard, BaudRate::B115200, Parity::Even}, 4);
        QVERIFY(down.changed);
        QCOMPARE(down.baudRateCode, 4);
        QCOMPARE(line.sim.device(0).baudCode, 4);
        QVERIFY(AnswersAt(library, 4, kEven));

        // Nothing faster to go to: no request at all.
        line.sim.clearReceived();
        const TransferRateResult none = RaiseTransferRate(
            library, 1, {kAddress, Framing::Standard, BaudRate::B9600, Parity::Even},
            std::vector{4});
        QVERIFY(!none.changed && !none.fellBack);
        QVERIFY(line.sim.receivedFrames().empty());
        QVERIFY(TransferRatesFrom(0, 0).empty());
        QVERIFY(TransferRatesFrom(7, 4).empty());
    }

    // A line that carries 9600 only, in each way it can fail at 115200: the device ends at its
    // own rate and answers there, and the result says what went wrong.
    void fallsBackWhenTheLineDoesNotCarryTheRate_data() {
        QTest::addColumn<int>("effect");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << int(q8sim::LongLineEffect::Refuse)
                                 << int(TransferRateStep::Change) << 3;
        QTest::newRow("garbled") << int(q8sim::LongLineEffect::Garble)
                                 << int(TransferRateStep::Confirm) << 137;
        QTest::newRow("silent") << int(q8sim::LongLineEffect::Silent)
                                << int(TransferRateStep::Confirm) << 136;
    }
    void fallsBackWhenTheLineDoesNotCarryTheRate() {
        QFETCH(int, effect);
        QFETCH(int, step);
        QFETCH(int, status);
        LongLineSim line(CalibratedDevice(kAddress, kStandard, 4, kNoParity),
                         q8sim::LongLine{4, static_cast<q8sim::LongLineEffect>(effect)});
        BoundDeviceLibrary library(TestLibraries());
        QVERIFY(AnswersAt(library, 4, kNoParity));

        const TransferRateResult result = RaiseTransferRate(
            library, 1, {kAddress, Framing::Standard, BaudRate::B9600, Parity::None},
            std::vector{0});
        QVERIFY(!result.changed);
        QVERIFY(result.fellBack);
        QVERIFY(!result.deviceLost);
        QCOMPARE(result.baudRateCode, 4);
        QCOMPARE(result.failedBaudRateCode, 0);
        QCOMPARE(int(result.failedStep), step);
        QCOMPARE(int(result.failedStatus), status);
        qInfo("fallback from 115200 (%s): %lld ms", QTest::currentDataTag(),
              static_cast<long long>(result.took.count()));
        QVERIFY(result.took < std::chrono::seconds(10));
        // Nothing lost: the device sits at its own rate, and the host talks to it there.
        QCOMPARE(line.sim.device(0).baudCode, 4);
        std::uint32_t serial = 0;
        std::array<std::uint8_t, 6> version{};
        std::array<std::uint8_t, 6> product{};
        std::uint16_t calibration = 0;
        QCOMPARE(library.Q8_GetDeviceInfo(1, kAddress, &serial, version.data(), product.data(),
                                          &calibration),
                 0);
    }

    // A line that carries 38400: 115200 and 57600 fail, 38400 is taken.
    void takesTheFastestRateTheLineCarries() {
        LongLineSim line(CalibratedDevice(kAddress, kStandard, 4, kNoParity),
                         q8sim::LongLine{2, q8sim::LongLineEffect::Garble});
        BoundDeviceLibrary library(TestLibraries());
        QVERIFY(AnswersAt(library, 4, kNoParity));
        const TransferRateResult result = RaiseTransferRate(
            library, 1, {kAddress, Framing::Standard, BaudRate::B9600, Parity::None},
            TransferRatesFrom(0, 4));
        QVERIFY(result.changed);
        QVERIFY(result.fellBack);
        QCOMPARE(result.baudRateCode, 2);
        QCOMPARE(result.failedBaudRateCode, 0);
        QCOMPARE(line.sim.device(0).baudCode, 2);
        QVERIFY(AnswersAt(library, 2, kNoParity));
    }

    // The journal notes the rate; a journal without the note (an older one) reads as no change,
    // and a note that is no rate code is passed over without losing the journal.
    void journalNotesTheTransferRate() {
        UpdateJournal journal;
        journal.created = QDateTime::currentDateTime();
        journal.record.identity.deviceType = 4;
        journal.record.identity.serialNumber = 4711;
        journal.record.link = {17, Framing::Modbus, BaudRate::B19200, Parity::Even};
        journal.record.configuration.damping = 250;
        journal.record.complete = true;
        journal.transferBaudRateCode = 0;
        QString error;
        std::optional<UpdateJournal> read = ParseJournal(JournalText(journal), error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(read->transferBaudRateCode, std::optional<std::int32_t>(0));
        // The note sits beside the saved link and leaves the record's own rate alone.
        QCOMPARE(read->record.link.baudRate, BaudRate::B19200);

        journal.transferBaudRateCode.reset();
        const QByteArray old = JournalText(journal);
        QVERIFY(!old.contains("transferBaudRateCode"));
        read = ParseJournal(old, error);
        QVERIFY2(read, qPrintable(error));
        QVERIFY(!read->transferBaudRateCode);

        for (const QByteArray& bad : {QByteArray("9"), QByteArray("-1"), QByteArray("\"fast\"")}) {
            QByteArray text = old;
            text.replace("\"baudRateCode\": 3",
                         "\"baudRateCode\": 3, \"transferBaudRateCode\": " + bad);
            QVERIFY(text.contains("transferBaudRateCode"));
            read = ParseJournal(text, error);
            QVERIFY2(read, qPrintable(error));
            QVERIFY(!read->transferBaudRateCode);
        }
    }

    // The Settings menu's switch: off by default and then not written at all (the file keeps the
    // original keys only); once on it is kept under its own key, and turning it off is kept too.
    void settingKeptUnderAKeyOfItsOwn() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Q8FirmwareUpdater.ini");
        const auto readBack = [&] {
            SettingsStore store(path);
            if (store.Load()) return std::optional<bool>();
            StoredSettings state;
            SettingsNotes notes;
            ReadTransferOption(store, state, notes);
            return std::optional<bool>(state.FastTransfer);
        };
        const auto write = [&](bool on) {
            SettingsStore store(path);
            (void)store.Load();
            StoredSettings state;
            state.FastTransfer = on;
            WriteSettings(state, store);
            return !store.Save().has_value();
        };
        QVERIFY(write(false));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("FAST_TRANSFER"));
        file.close();
        QCOMPARE(readBack(), std::optional<bool>(false));
        QVERIFY(write(true));
        QCOMPARE(readBack(), std::optional<bool>(true));
        QVERIFY(write(false));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("FAST_TRANSFER=False"));
        QCOMPARE(readBack(), std::optional<bool>(false));
    }

    // The whole update of a Modbus device at 19200 with the fast transfer: the image crosses at
    // 115200, the journal notes it while the update runs, and the device ends as it was.
    void wholeUpdateAtTheFastRate() {
        const q8sim::DeviceConfig before = CalibratedDevice(kAddress, kModbus, 3, kEven);
        q8test::SimLine line(before);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.baudRates = Only({3});
        scan.parities = Only({kEven});
        UpdaterCore& w = f.CreateLive({1, kAddress, 3, kEven, kModbus}, scan);
        w.SetFastTransfer(true);

        RunFirstHalf(w);
        QVERIFY(StateOf(w).PendingRestoreAfterUpdate);
        QCOMPARE(ImagePacketsAt(line.sim(), 0), std::size_t{8192});
        // While the update runs, the journal says where the device was taken.
        const std::vector<StoredJournal> journals = JournalsIn(f.JournalFolder());
        QCOMPARE(journals.size(), std::size_t{1});
        QCOMPARE(journals[0].journal.transferBaudRateCode, std::optional<std::int32_t>(0));
        QCOMPARE(journals[0].journal.record.link.baudRate, BaudRate::B19200);

        const bool finished = TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; });
        if (!finished) {
            for (const QString& text : LogLines(w)) qInfo("%s", qPrintable(text));
        }
        QVERIFY(finished);
        const QStringList log = LogLines(w);
        // The fresh device after its restart was brought up to 115200 too: the tables went back
        // at that rate.
        QCOMPARE(log.count(QStringLiteral("Changed baud rate to 115200 for the transfer.")), 2);
        QCOMPARE(TableWritesAt(line.sim(), 0), std::size_t{9});
        QVERIFY2(Logged(w, QStringLiteral("Verified configuration and 9 calibration tables.")),
                 qPrintable(log.join('\n')));
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.address, kAddress);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.protocol, kModbus);
        QCOMPARE(after.baudCode, 3);
        QCOMPARE(after.parity, kEven);
        QCOMPARE(after.damping, 250);
        QCOMPARE(after.directions, before.directions);
        QCOMPARE(after.offsets, before.offsets);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QVERIFY(UnfinishedJournals(f.JournalFolder()).empty());
    }

    // A long line that drops replies at 115200: one line says so, the update runs at the
    // device's own rate from start to end, and finishes with the device as it was.
    void updateGoesOnAtTheOriginalRate() {
        const q8sim::DeviceConfig before = CalibratedDevice(kAddress, kStandard, 4, kNoParity);
        q8test::PortDir dir;
        q8sim::SimulatorOptions options;
        options.portDir = dir.path();
        options.longLine = q8sim::LongLine{4, q8sim::LongLineEffect::Silent};
        q8sim::Simulator sim(options, {before});
        LiveCoreFixture f;
        f.wait = [](int) {};
        ScanChoice scan;
        scan.baudRates = Only({4});
        scan.parities = Only({kNoParity});
        UpdaterCore& w = f.CreateLive({1, kAddress, 4, kNoParity, kStandard}, scan);
        w.SetFastTransfer(true, 0);
        w.SetRefreshTimerEnabled(false);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        w.cmdUpdateFirmware_Click();
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingFirmwareUpdate; }));
        QVERIFY(ProcedureOf(w).LastTransferRate() && ProcedureOf(w).LastTransferRate()->fellBack);
        const auto firstHalf = ProcedureOf(w).LastTransferRate()->took;
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        QVERIFY(ProcedureOf(w).LastTransferRate() && ProcedureOf(w).LastTransferRate()->fellBack);
        // What the fallback costs: 115200, 57600, 38400 and 19200 tried in each half.
        qInfo(
            "fallback from 4 rates on a silent line: %lld ms before the backup, %lld ms after "
            "the restart",
            static_cast<long long>(firstHalf.count()),
            static_cast<long long>(ProcedureOf(w).LastTransferRate()->took.count()));

        const QStringList log = LogLines(w);
        const QString fallback = QStringLiteral(
            "The line did not carry 115200 baud; the update goes on at the original rate (9600).");
        // Once in each half: before the backup, and for the fresh device after the restart.
        QCOMPARE(log.count(fallback), 2);
        QVERIFY2(Logged(w, QStringLiteral("Verified configuration and 9 calibration tables.")),
                 qPrintable(log.join('\n')));
        QCOMPARE(ImagePacketsAt(sim, 4), std::size_t{8192});
        const q8sim::DeviceConfig after = sim.device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.baudCode, 4);
        QCOMPARE(after.address, kAddress);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QVERIFY(UnfinishedJournals(f.JournalFolder()).empty());
    }

    // A first half that stops before the erase (the flash commands refused) puts the device's
    // own rate back.
    void stopBeforeTheErasePutsTheRateBack() {
        q8sim::DeviceConfig device = CalibratedDevice(kAddress, kStandard, 3, kNoParity);
        device.firmwareFaults.programmingFails = true;
        q8test::SimLine line(device);
        LiveCoreFixture f;
        f.wait = [](int) {};
        ScanChoice scan;
        scan.baudRates = Only({3});
        scan.parities = Only({kNoParity});
        UpdaterCore& w = f.CreateLive({1, kAddress, 3, kNoParity, kStandard}, scan);
        w.SetFastTransfer(true);
        RunFirstHalf(w);
        QVERIFY(!StateOf(w).PendingRestoreAfterUpdate);
        QVERIFY(Logged(w, QStringLiteral("Changed baud rate to 115200 for the transfer.")));
        QVERIFY2(Logged(w, QStringLiteral("Changed baud rate back to 19200.")),
                 qPrintable(LogLines(w).join('\n')));
        QCOMPARE(line->device(0).baudCode, 3);
        QCOMPARE(BaudRateCodeOf(w), 3);
        QCOMPARE(line->device(0).firmware.erased, false);
    }

    // q8ctl update --fast on a 9600 device: the image crosses at 115200, the device ends at
    // 9600 with everything kept; --transfer-baud with a rate that is no rate is a usage error.
    void q8ctlUpdateFast() {
        const q8sim::DeviceConfig before = CalibratedDevice(kAddress, kStandard, 4, kNoParity);
        q8sim::DeviceConfig device = before;
        device.multiDropDelayMs = 2;
        q8test::SimLine line(device);
        QTemporaryDir home;
        // The settings a technician's program has after talking to this device.
        QVERIFY(QDir().mkpath(home.path() + "/config"));
        QFile settings(home.path() + "/config/Q8FirmwareUpdater.ini");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(
            "[Q8-FirmwareUpdater]\nCOMMPORT=1\nBaudRateCode=4\nAddress=17\n"
            "Protocol=0\nParity=0\n");
        settings.close();
        const QStringList link{"--port", "1",        "--protocol", "standard",  "--baud",
                               "9600",   "--parity", "none",       "--address", "17"};
        const Run bad = Q8ctl(line, home, QStringList{"update", "--transfer-baud", "100"} + link);
        QCOMPARE(bad.exitCode, 2);
        QVERIFY2(bad.err.contains("--transfer-baud"), qPrintable(bad.err));

        const Run run = Q8ctl(line, home, QStringList{"update", "--fast"} + link);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.err.contains("Changed baud rate to 115200 for the transfer."));
        QCOMPARE(ImagePacketsAt(line.sim(), 0), std::size_t{8192});
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.baudCode, 4);
        QCOMPARE(after.address, kAddress);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
    }

    // An update cut off before the restart while the device ran at 115200 (its journal says so):
    // resume finds it there first, although the technician's settings and --baud name 9600
    // only, writes the firmware again and restores; without the note in the journal it is not
    // found at all.
    void resumeLooksFirstWhereTheJournalSays() {
        const q8sim::DeviceConfig before = CalibratedDevice(kAddress, kStandard, 4, kNoParity);
        q8sim::DeviceConfig cutOff = before;
        cutOff.baudCode = 0;
        cutOff.multiDropDelayMs = 2;
        q8test::SimLine line(cutOff);
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.path() + "/config"));
        QFile settings(home.path() + "/config/Q8FirmwareUpdater.ini");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(
            "[Q8-FirmwareUpdater]\nCOMMPORT=1\nBaudRateCode=4\nAddress=17\n"
            "Protocol=0\nParity=0\n");
        settings.close();

        UpdateJournal journal;
        journal.created = QDateTime::currentDateTime();
        DeviceRecord& record = journal.record;
        record.identity.deviceType = 4;
        record.identity.serialNumber = 4711;
        record.link = {kAddress, Framing::Standard, BaudRate::B9600, Parity::None};
        record.configuration.angleOutputRange = before.outputRange;
        record.configuration.angleOffsets = before.offsets;
        record.configuration.damping = static_cast<std::int16_t>(before.damping);
        record.configuration.directions = before.directions;
        for (std::size_t t = 0; t < record.tables.size(); ++t) {
            for (std::size_t i = 0; i < record.tables[t].size(); ++i) {
                record.tables[t][i] = before.factory.calibrationTables[t][i];
            }
        }
        record.complete = true;
        journal.image = QStringLiteral("DEFAULT");
        const QString folder = home.path() + "/data/Q8FirmwareUpdater/backups";
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/" + JournalFileName(4711, journal.created);
        const auto writeJournal = [&] {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(JournalText(journal)) > 0;
        };
        const QStringList link{"--port", "1",    "--protocol", "standard",
                               "--baud", "9600", "--parity",   "none"};

        QVERIFY(writeJournal());  // no note: an older journal
        const Run lost = Q8ctl(line, home, QStringList{"resume", path} + link);
        QVERIFY2(lost.exitCode != 0, qPrintable(lost.err));
        QVERIFY(!lost.err.contains("Testing address 126 on COM1, 115200"));

        journal.transferBaudRateCode = 0;
        QVERIFY(writeJournal());
        const Run run = Q8ctl(line, home, QStringList{"resume", path} + link);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("Testing address 126 on COM1, 115200, none, 8, 1, Standard."),
                 qPrintable(run.err));
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.baudCode, 4);
        QCOMPARE(after.address, kAddress);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.damping, 250);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
    }

  private:
    static Run Q8ctl(const q8test::SimLine& line, const QTemporaryDir& home,
                     const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + "/data");
        // No links remembered by other runs.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + "/state");
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        process.closeWriteChannel();
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
};

QTEST_GUILESS_MAIN(TestFastTransfer)
#include "tst_updater_fast_transfer.moc"
