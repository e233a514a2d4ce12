// The refresh timer and the live readout against a simulated device, and the rules for what
// runs inside a connection step while it lets the window process messages.
#include <QThread>
#include <QTimer>

#include "core/bound_device_library.h"
#include "core/message_pump.h"
#include "discovery/nested_ticks.h"
#include "discovery/readout_text.h"
#include "live_core_support.h"
#include "scripted_library.h"

using namespace q8;
using namespace q8::test;

namespace {

constexpr std::uint8_t kReadAnglesCommand = 0x80;

// A Modbus device at address 1, 115200 baud, even parity: its roll call is short.
q8sim::DeviceConfig ModbusDevice() {
    q8sim::DeviceConfig device;
    device.address = 1;
    device.protocol = 1;
    device.baudCode = 0;
    device.parity = 2;
    return device;
}
const StoredLink kModbusLink{1, 1, 0, 2, 1};

// Every setting the queued operations write is refused at once, so that each shows itself by
// its first failure line and nothing changes the device; the readout still works.
class RefusingSettings final : public q8::test::ForwardingLibrary {
  public:
    using ForwardingLibrary::ForwardingLibrary;
    Q8StatusCode Q8_SetProtocol(std::uint8_t, std::uint8_t, std::int32_t) override {
        return Q8_STATUS_NOT_ACCEPTED;
    }
    Q8StatusCode Q8_SetAddress(std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t,
                               std::uint8_t) override {
        return Q8_STATUS_NOT_ACCEPTED;
    }
};

qint64 Measure(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.elapsed();
}

std::size_t ReadoutsSeen(const q8sim::Simulator& sim) {
    const auto frames = sim.receivedFrames();
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [](const q8sim::ReceivedFrame& f) {
            return f.bytes.size() > 3 && f.bytes[3] == kReadAnglesCommand;
        }));
}

// Four probes on a silent line: the stored settings (38400 baud), then 115200, 57600 and 9600
// baud, no parity, Standard protocol.
ScanChoice FourProbes() {
    ScanChoice scan;
    scan.protocols = Only({0});
    scan.baudRates = Only({0, 1, 4});
    scan.parities = Only({0});
    return scan;
}
const StoredLink kSilentLink{1, 127, 2, 0, 0};

}  // namespace

class TestUpdaterRefresh : public QObject {
    Q_OBJECT

  private slots:
    void readoutTexts() {
        const QLocale c = QLocale::c();
        QCOMPARE(AngleText(45.0, c), QStringLiteral("45.000"));
        QCOMPARE(AngleText(-0.5, c), QStringLiteral("-0.500"));
        QCOMPARE(AngleText(0.0004, c), QStringLiteral("0.000"));
        QCOMPARE(AngleText(-179.999, c), QStringLiteral("-179.999"));
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(AngleText(1234.5, german), QStringLiteral("1234,500"));  // no grouping
        QCOMPARE(TemperatureText(21.5, c), QStringLiteral("21.50\u00B0C     70.70\u00B0F"));
        QCOMPARE(TemperatureText(-40.0, c), QStringLiteral("-40.00\u00B0C     -40.00\u00B0F"));
        QCOMPARE(TemperatureText(21.5, german), QStringLiteral("21,50\u00B0C     70,70\u00B0F"));
        // Only the decimal separator is the locale's: the sign and the digits stay ASCII.
        const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
        QVERIFY(arabic.decimalPoint() != QStringLiteral("."));
        QCOMPARE(AngleText(-12.5, arabic), QStringLiteral("-12") + arabic.decimalPoint() + "500");
        QCOMPARE(TemperatureText(-40.0, arabic), QStringLiteral("-40") + arabic.decimalPoint() +
                                                     "00\u00B0C     -40" + arabic.decimalPoint() +
                                                     "00\u00B0F");
    }

    void readoutShowsTheLiveValuesTenTimesASecond() {
        q8test::SimLine line(ModbusDevice());
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive(kModbusLink);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());

        q8sim::DeviceConfig device = line->device(0);
        device.angles = {1.0, 2.0, -12.346};
        device.temperature = -40.0;
        line->setDevice(0, device);
        bool ok = false;
        w.UpdateReadout(ok);
        QVERIFY(ok);
        QCOMPARE(w.Shown(ValueLabel::Angle), AngleText(-12.346, QLocale::system()));
        QCOMPARE(w.Shown(ValueLabel::Temperature), TemperatureText(-40.0, QLocale::system()));

        // Left to the timer: about ten readings a second.
        line->clearReceived();
        QTest::qWait(1000);
        const std::size_t readings = ReadoutsSeen(line.sim());
        QVERIFY2(readings >= 5 && readings <= 12, qPrintable(QString::number(readings)));
        QVERIFY(w.IsConnected());
    }

    // A first attempt lost on the wire: the second one's reading is shown, nothing is logged.
    void readoutFailsOnceThenAnswers() {
        q8test::SimLine line(ModbusDevice());
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive(kModbusLink);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        const int lines = w.Log().LineCount();

        q8sim::DeviceConfig device = line->device(0);
        device.angles[2] = 7.5;
        line->setDevice(0, device);
        // Both transactions of the first attempt are lost.
        line->injectFault(0, {q8sim::FaultKind::NoReply, kReadAnglesCommand, 0, {}, 2});
        bool ok = false;
        const qint64 elapsed = Measure([&] { w.UpdateReadout(ok); });
        QVERIFY(ok);
        QVERIFY2(elapsed >= kModbusReadMs + 10, qPrintable(QString::number(elapsed)));
        QCOMPARE(w.Shown(ValueLabel::Angle), AngleText(7.5, QLocale::system()));
        QCOMPARE(w.Log().LineCount(), lines);
        QVERIFY(w.IsConnected());
    }

    void deviceStopsAnswering_data() {
        QTest::addColumn<bool>("restarting");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("connected") << false
                                   << QStringList{
                                          "Error reading temperature. Failed to receive expected "
                                          "data",
                                          "Device not communicating... Failed to receive expected "
                                          "data"};
        QTest::newRow("restarting after an update")
            << true << QStringList{"Error reading temperature. Failed to receive expected data"};
    }
    void deviceStopsAnswering() {
        QFETCH(bool, restarting);
        QFETCH(QStringList, expected);
        q8test::SimLine line(ModbusDevice());
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({});  // the search afterwards tries the stored settings only
        UpdaterCore& w = f.CreateLive(kModbusLink, scan);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        bool ok = false;
        w.UpdateReadout(ok);
        const QString temperature = w.Shown(ValueLabel::Temperature);
        w.mnuFileClearActivityLog_Click();

        line->injectFault(0, {q8sim::FaultKind::NoReply});
        StateOf(w).PendingRestoreAfterUpdate = restarting;
        const qint64 elapsed = Measure([&] { w.UpdateReadout(ok); });
        QVERIFY(!ok);
        QVERIFY2(elapsed >= 3 * kModbusReadMs + 20, qPrintable(QString::number(elapsed)));
        QCOMPARE(LogLines(w), expected);
        QCOMPARE(w.Shown(ValueLabel::Angle), QStringLiteral("NA"));
        QCOMPARE(w.Shown(ValueLabel::Temperature), temperature);
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.RefreshInterval(), 1000);

        if (restarting) return;
        // The next tick looks for the device again.
        QTRY_VERIFY_WITH_TIMEOUT(TestingLines(w).size() == 1, 5000);
        QCOMPARE(TestingLines(w).first(), Testing(1, 1, "115200", "even", "Modbus"));
        QTRY_COMPARE_WITH_TIMEOUT(w.Shown(ValueLabel::Temperature), QStringLiteral("NA"), 5000);
    }

    // Unplugged: the line is gone, the readout fails at once and the connection is dropped.
    void deviceUnplugged() {
        q8test::SimLine line(ModbusDevice());
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive(kModbusLink);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        w.mnuFileClearActivityLog_Click();
        line->disconnect();
        bool ok = true;
        w.UpdateReadout(ok);
        QVERIFY(!ok);
        QCOMPARE(w.Log().LineCount(), 2);
        QVERIFY(LogLines(w).at(0).startsWith("Error reading temperature. "));
        QVERIFY(LogLines(w).at(1).startsWith("Device not communicating... "));
        QCOMPARE(w.Shown(ValueLabel::Angle), QStringLiteral("NA"));
        QVERIFY(!w.IsConnected());
    }

    void pausedTickDoesNothing() {
        q8test::SimLine line(ModbusDevice());
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive(kModbusLink);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        const int lines = w.Log().LineCount();

        w.SetPaused(true);
        StateOf(w).OkToScan = true;
        StateOf(w).PendingModbusSwitch = true;
        line->clearReceived();
        w.RefreshTimer_Timer();
        QTest::qWait(300);  // the timer's own ticks too
        QVERIFY(line->receivedFrames().empty());
        QCOMPARE(w.Log().LineCount(), lines);
        QVERIFY(StateOf(w).OkToScan);
        QVERIFY(StateOf(w).PendingModbusSwitch);

        // Not connected and paused: no search either.
        ConnectionOf(w).SetConnected(false);
        w.RefreshTimer_Timer();
        QVERIFY(line->receivedFrames().empty());
        QCOMPARE(w.Log().LineCount(), lines);
    }

    // A request waits for a tick with a device connected and no rescan requested; then all
    // of them run in one tick, in their order, around the live reading. The operations behind
    // them report that they are not available yet; a failed configuration restore ends the
    // update's second half without its final lines.
    void pendingRequestsRunInOrder() {
        q8sim::DeviceConfig device = ModbusDevice();
        q8test::SimLine line(device);
        LiveCoreFixture f;
        q8::BoundDeviceLibrary real(q8::LibraryLocations{{qEnvironmentVariable("Q8_BIN_DIR")}});
        RefusingSettings refusing(real);
        UpdaterCore& w = f.CreateLive(kModbusLink, {}, &refusing);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        w.SetRefreshTimerEnabled(false);  // only the ticks of this test
        AppState& s = StateOf(w);
        s.OkToScan = true;
        s.PendingModbusSwitch = s.PendingStandardSwitch = s.PendingAddressChange = true;
        s.PendingRestoreAfterUpdate = s.PendingFirmwareUpdate = true;
        s.NewAddress = 9;

        w.RefreshTimer_Timer();  // the rescan request comes first
        QVERIFY(!s.OkToScan);
        QVERIFY(s.PendingModbusSwitch && s.PendingStandardSwitch && s.PendingAddressChange);
        QVERIFY(s.PendingRestoreAfterUpdate && s.PendingFirmwareUpdate);
        QVERIFY(w.IsConnected());

        device = line->device(0);
        device.angles[2] = 3.25;
        line->setDevice(0, device);
        w.mnuFileClearActivityLog_Click();
        w.RefreshTimer_Timer();
        // Each operation shows itself by the line its refused write gives.
        const QStringList log = LogLines(w);
        const QStringList order{
            QStringLiteral("Failed to change from standard to modbus protocol."),
            QStringLiteral("Failed to change from modbus to standard protocol."),
            QStringLiteral("Failed to restore device's address: Invalid command"),
            QStringLiteral("Begin update process..."),
            QStringLiteral("Failed to set the communications to standard protocol.")};
        qsizetype from = 0;
        for (const QString& text : order) {
            const qsizetype at = log.indexOf(text, from);
            QVERIFY2(at >= 0, qPrintable(text + "\n" + log.join('\n')));
            from = at + 1;
        }
        QCOMPARE(w.Shown(ValueLabel::Angle), AngleText(3.25, QLocale::system()));
        QVERIFY(!s.PendingModbusSwitch && !s.PendingStandardSwitch && !s.PendingAddressChange);
        QVERIFY(!s.PendingRestoreAfterUpdate && !s.PendingFirmwareUpdate);
    }

    void restoreCommSettings_data() {
        QTest::addColumn<int>("savedProtocol");
        QTest::addColumn<int>("savedBaud");
        QTest::addColumn<int>("savedParity");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("back to Modbus, parity differs")
            << 1 << 2 << 2 << 4 << 0
            << QStringList{"Error changing to modbus communication mode", "Error changing parity"};
        QTest::newRow("back to Modbus at the same rate")
            << 1 << 4 << 2 << 4 << 2 << QStringList{"Error changing to modbus communication mode"};
        QTest::newRow("Standard, rate differs") << 0 << 1 << 0 << 4 << 0 << QStringList{};
        QTest::newRow("nothing differs") << 0 << 4 << 0 << 4 << 0 << QStringList{};
    }
    void restoreCommSettings() {
        QFETCH(int, savedProtocol);
        QFETCH(int, savedBaud);
        QFETCH(int, savedParity);
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(QStringList, expected);
        CoreFixture f;
        UpdaterCore& w = f.Create();
        SetBaudRateCode(w, baud);
        SetParityCode(w, parity);
        w.RestoreCommSettings(LinkSettings{17, FramingOfCode(savedProtocol).value(),
                                           BaudRateOfCode(savedBaud).value(),
                                           ParityOfCode(savedParity).value()});
        // Without a device (and here without libraries) each operation that ran shows itself by
        // its fault line; a baud-rate change without a device only takes the new rate.
        QStringList ran = LogLines(w);
        for (QString& line : ran) line = line.section(QStringLiteral(": "), 0, 0);
        QCOMPARE(ran, expected);
        if (savedProtocol == 0) QCOMPARE(BaudRateCodeOf(w), savedBaud);
    }

    // Qt does not deliver a timer's timeout while its own handler runs; the message processing
    // of a long operation runs the tick once per interval instead.
    void nestedTicksRunInsideALongTick() {
        for (const bool withNestedTicks : {false, true}) {
            QTimer timer;
            timer.setInterval(200);
            MessagePump pump([] { QCoreApplication::processEvents(); });
            int ticks = 0;
            int insideLongTick = 0;
            bool running = false;
            NestedTicks nested(timer, [&] { ++ticks; });
            if (withNestedTicks) pump.SetBetweenMessages([&] { nested.RunIfDue(); });
            const auto onTimeout = [&] {
                nested.TickStarted();
                if (running) {
                    ++insideLongTick;
                    return;
                }
                running = true;
                const int before = ticks;
                QElapsedTimer clock;
                clock.start();
                while (clock.elapsed() < 1100) {
                    pump.ProcessPendingMessages();
                    QThread::msleep(20);
                }
                insideLongTick += ticks - before;
                timer.stop();
            };
            connect(&timer, &QTimer::timeout, this, onTimeout);
            timer.start();
            QTRY_VERIFY(running && !timer.isActive());
            if (withNestedTicks) {
                QVERIFY2(insideLongTick >= 3 && insideLongTick <= 6,
                         qPrintable(QString::number(insideLongTick)));
            } else {
                QCOMPARE(insideLongTick, 0);
            }
        }
    }

    // A rescan request that the loops see ends the scan after the current probe (the pause keeps
    // nested ticks from clearing it); the next tick then starts a fresh connection step.
    void rescanRequestSeenByTheLoopsEndsTheScan() {
        q8test::SimLine line(std::vector<q8sim::DeviceConfig>{});
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive(kSilentLink, FourProbes());
        w.SetPaused(true);
        QTimer::singleShot(300, [&w] { w.cmdScan_Click(); });
        const qint64 elapsed = Measure([&] { w.ScanForDevice(); });

        QCOMPARE(TestingLines(w), (QStringList{Testing(126, 1, "38400", "none", "Standard"),
                                               Testing(126, 1, "115200", "none", "Standard")}));
        QVERIFY2(elapsed < 3 * kStandardProbeMs, qPrintable(QString::number(elapsed)));
        QVERIFY(StateOf(w).OkToScan);
        QVERIFY(!StateOf(w).ScanInProgress);
        QVERIFY(!w.IsConnected());

        StateOf(w).ScanProtocol = Only({});  // keep the fresh step to its first try
        w.SetPaused(false);
        QTRY_VERIFY_WITH_TIMEOUT(TestingLines(w).size() > 2, 5000);
        QCOMPARE(TestingLines(w).at(2), Testing(126, 1, "38400", "none", "Standard"));
        QVERIFY(!StateOf(w).OkToScan);
    }

    // A tick inside a scan clears a rescan request and only refreshes the Configure Device
    // menu; the scan runs on to its end.
    void nestedTickClearsTheRequestAndOnlyUpdatesTheMenu() {
        q8test::SimLine line(std::vector<q8sim::DeviceConfig>{});
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive(kSilentLink, FourProbes());
        UpdaterCoreTestPeer::Enable(w, Command::ConfigureDevice, true);
        const auto configureEnabled = [&w] { return w.CommandEnabled(Command::ConfigureDevice); };

        // Acts once a tick from the scan's messages has refreshed the menu (disabled: nothing
        // is connected), however late that tick comes on a busy machine.
        bool tickedDuring = false, requestAfter = true;
        int linesDuring = -1, linesAfter = -1;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (tickedDuring || !StateOf(w).ScanInProgress || configureEnabled()) return;
            tickedDuring = true;
            watch.stop();
            linesDuring = w.Log().LineCount();
            w.SetOkToScan(true);
            w.RefreshTimer_Timer();  // the scan's next message processing may tick just so
            requestAfter = StateOf(w).OkToScan;
            linesAfter = w.Log().LineCount();
        });
        watch.start();
        const qint64 elapsed = Measure([&] { w.ScanForDevice(); });

        QVERIFY(tickedDuring);
        QVERIFY(!requestAfter);
        QCOMPARE(linesAfter, linesDuring);
        QCOMPARE(TestingLines(w).size(), 4);  // ran to its end
        QVERIFY2(elapsed >= 4 * kStandardProbeMs, qPrintable(QString::number(elapsed)));
        QVERIFY(!configureEnabled());
        QCOMPARE(f.view.enabled.at(Command::ConfigureDevice), false);
    }

    // The scan settings dialog disables the timer: the running scan tests nothing more.
    void disabledTimerStopsTheProbes() {
        q8test::SimLine line(std::vector<q8sim::DeviceConfig>{});
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive(kSilentLink, FourProbes());
        QTimer::singleShot(300, [&w] { w.SetRefreshTimerEnabled(false); });
        const qint64 elapsed = Measure([&] { w.ScanForDevice(); });
        QCOMPARE(TestingLines(w).size(), 2);
        QVERIFY2(elapsed < 3 * kStandardProbeMs, qPrintable(QString::number(elapsed)));
        QVERIFY(!StateOf(w).ScanInProgress);
        QCOMPARE(w.Shown(ValueLabel::StatusPanel2), QStringLiteral("COM1 closed."));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterRefresh)
#include "tst_updater_refresh.moc"
