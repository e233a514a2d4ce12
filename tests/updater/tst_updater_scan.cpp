// The connection step against simulated devices on ptys, through the real device libraries:
// the order of the scan, the stored combination, the roll call and the address list, what the
// window shows afterwards, and the scan's failure handling.
#include <QTimer>

#include "core/bound_device_library.h"
#include "discovery/readout_text.h"
#include "live_core_support.h"
#include "scripted_library.h"

using namespace q8;
using namespace q8::test;

namespace {

q8sim::DeviceConfig Device(std::uint8_t address, int protocol, int baudCode, int parity) {
    q8sim::DeviceConfig device;
    device.address = address;
    device.protocol = protocol;
    device.baudCode = baudCode;
    device.parity = parity;
    return device;
}

// Per address unit of a roll-call answer's delay, for the late-answer test; the simulator's
// default is 10 ms.
constexpr std::uint16_t kLateSlotMs = 8;

qint64 Measure(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.elapsed();
}

}  // namespace

class TestUpdaterScan : public QObject {
    Q_OBJECT

  private slots:
    // The device sits at settings nobody stored: COM5, Modbus, address 17, 19200 baud, even
    // parity. Every Standard combination is tried first, then the Modbus addresses 127, 1, 2 ...
    // (the stored address 1 only by the first try: its combination is the stored one).
    void findsADeviceAtUnknownSettings() {
        q8test::SimLine line(Device(17, 1, 3, 2), 5);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.baudRates = Only({3});
        scan.parities = Only({2});
        scan.allAddresses = true;
        UpdaterCore& w = f.CreateLive({5, 1, 3, 2, 1}, scan);

        const qint64 elapsed = Measure([&] { w.ScanForDevice(); });

        QStringList expected{Testing(1, 5, "19200", "even", "Modbus"),
                             Testing(126, 5, "19200", "even", "Standard"),
                             Testing(127, 5, "19200", "even", "Modbus")};
        for (int a = 2; a <= 17; ++a) expected << Testing(a, 5, "19200", "even", "Modbus");
        QCOMPARE(TestingLines(w), expected);
        // On the wire too: address 1 saw only the first try (two reads of two attempts).
        QCOMPARE(FramesTo(line->receivedFrames(), 1, 1, 3, 2), std::size_t{4});
        // 18 probes timed out before the device answered.
        QVERIFY2(elapsed >= kModbusProbeMs * 17 + kStandardProbeMs,
                 qPrintable(QString::number(elapsed)));

        QVERIFY(w.IsConnected());
        QCOMPARE(w.comport(), 5);
        QCOMPARE(w.Address(), 17);
        QCOMPARE(BaudRateCodeOf(w), 3);
        QCOMPARE(ParityCodeOf(w), 2);
        QCOMPARE(w.ActiveProtocol(), 1);
        QCOMPARE(ConnectionOf(w).Identity().deviceType, 4);
        QVERIFY(StateOf(w).ModbusModeChecked);
        QVERIFY(!StateOf(w).StandardModeChecked);
        for (int code = 0; code < 5; ++code) {
            QCOMPARE(StateOf(w).BaudRateChecked[static_cast<std::size_t>(code)], code == 3);
        }
        // The list showed the stored address: choosing the found one asks for a rescan.
        QCOMPARE(StateOf(w).AddressListText, QStringLiteral("17"));
        QVERIFY(StateOf(w).OkToScan);
        QVERIFY(!StateOf(w).ScanInProgress);

        QCOMPARE(w.Shown(ValueLabel::StatusPanel2),
                 QStringLiteral("Opened COM5, 19200, even, 8, 1, Modbus."));
        QCOMPARE(w.Shown(ValueLabel::StatusPanel1), QStringLiteral("Ready"));
        QCOMPARE(w.Shown(ValueLabel::COMPort), QStringLiteral("COM5"));
        QCOMPARE(w.Shown(ValueLabel::CommunicationsMode), QStringLiteral("Modbus"));
        QCOMPARE(w.RefreshInterval(), 100);
        QVERIFY(w.CommandEnabled(Command::SaveActivityLog));
        QVERIFY(w.CommandEnabled(Command::ConfigureDevice));

        // The identity of the device.
        QCOMPARE(w.Shown(ValueLabel::SerialNo), QStringLiteral("1000"));
        QCOMPARE(w.Shown(ValueLabel::Version), QStringLiteral("1.12"));
        QCOMPARE(w.Shown(ValueLabel::ProductID), QStringLiteral("Q8INCL"));
        QCOMPARE(w.Shown(ValueLabel::DeviceType), QStringLiteral("4"));
        QCOMPARE(w.Shown(ValueLabel::CalibrationStatus), QStringLiteral("0xFF"));
        QVERIFY(w.CommandEnabled(Command::UpdateFirmware));
        QCOMPARE(LogLines(w).last(),
                 QStringLiteral("Firmware is up to date for serial number 1000 on address 17."));
    }

    // Inside the loops: parity within baud rate, and the stored combination (address 17, 115200,
    // none, Modbus) never, although the first try used it.
    void loopOrderSkipsTheStoredCombination() {
        q8test::SimLine line(Device(17, 1, 3, 2), 5);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({1});
        scan.baudRates = Only({0, 3});
        scan.parities = Only({0, 2});
        UpdaterCore& w = f.CreateLive({5, 17, 0, 0, 1}, scan);
        w.ScanForDevice();

        QCOMPARE(TestingLines(w), (QStringList{Testing(17, 5, "115200", "none", "Modbus"),
                                               Testing(17, 5, "115200", "even", "Modbus"),
                                               Testing(17, 5, "19200", "none", "Modbus"),
                                               Testing(17, 5, "19200", "even", "Modbus")}));
        // Two angle reads of two attempts each, all of the first try.
        QCOMPARE(FramesTo(line->receivedFrames(), 1, 17, 0, 0), std::size_t{4});
        QVERIFY(w.IsConnected());
        QCOMPARE(BaudRateCodeOf(w), 3);
        QCOMPARE(ParityCodeOf(w), 2);
        // The list already showed 17: no rescan is requested.
        QVERIFY(!StateOf(w).OkToScan);
    }

    // Port 0 scans every port from COM1 up without a first try, also when the first baud rate
    // is not scanned. A port that cannot be opened costs one log line; a device that answers
    // garbage fails its probe and the scan goes on.
    void portZeroScansEveryPortPastBadOnes() {
        q8test::PortDir dir;
        q8test::SimLine garbage(dir, {Device(3, 0, 4, 0)}, 2);
        garbage->injectFault(0, {q8sim::FaultKind::WrongCheck});
        q8test::SimLine good(dir, {Device(5, 0, 4, 0)}, 3);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({0, 127, 0, 0, 0}, scan);
        w.ScanForDevice();

        QStringList lines = LogLines(w);
        QCOMPARE(lines.mid(0, 3), (QStringList{Testing(126, 1, "9600", "none", "Standard"),
                                               Testing(126, 2, "9600", "none", "Standard"),
                                               Testing(126, 3, "9600", "none", "Standard")}));
        QVERIFY(w.IsConnected());
        QCOMPARE(w.comport(), 3);
        // The roll call's answer names the device's own address.
        QCOMPARE(w.Address(), 5);
        QCOMPARE(StateOf(w).AddressListText, QStringLiteral("5"));
        QCOMPARE(w.Shown(ValueLabel::StatusPanel2),
                 QStringLiteral("Opened COM3, 9600, none, 8, 1, Standard."));
    }

    // Found at the any-device address, the device is known by the address the roll call
    // gives; the rescan that the address choice requests then finds everything stable.
    void standardDeviceTakesItsOwnAddressAndSettles() {
        q8test::SimLine line(Device(12, 0, 4, 0), 1);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 127, 0, 0, 0}, scan);
        w.ScanForDevice();

        QCOMPARE(TestingLines(w), (QStringList{Testing(126, 1, "115200", "none", "Standard"),
                                               Testing(126, 1, "9600", "none", "Standard")}));
        QVERIFY(w.IsConnected());
        QCOMPARE(w.Address(), 12);
        QCOMPARE(StateOf(w).AddressListText, QStringLiteral("12"));
        QVERIFY(StateOf(w).OkToScan);

        // The timer runs the requested connection step: the stored settings answer at once.
        QTRY_VERIFY_WITH_TIMEOUT(!StateOf(w).OkToScan && w.IsConnected() &&
                                     w.Shown(ValueLabel::Angle) != QStringLiteral("-"),
                                 10000);
        QCOMPARE(TestingLines(w).size(), 3);
        QCOMPARE(TestingLines(w).last(), Testing(126, 1, "9600", "none", "Standard"));
        QCOMPARE(w.Shown(ValueLabel::Angle), AngleText(45.0, QLocale::system()));
        QCOMPARE(w.Shown(ValueLabel::Temperature), QStringLiteral("23.45\u00B0C     74.21\u00B0F"));

        // Stable: the live readout runs, nobody asks for another search.
        QTest::qWait(700);
        QVERIFY(w.IsConnected());
        QCOMPARE(TestingLines(w).size(), 3);
        QCOMPARE(w.Address(), 12);
    }

    // A roll call that names no listed address leaves the any-device address stored; as it has
    // no entry, the list's first entry is chosen, which takes address 1 and asks for a rescan.
    void anyDeviceAddressChoosesTheFirstEntry() {
        q8test::SimLine line(Device(0, 0, 4, 0), 1);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 127, 0, 0, 0}, scan);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        QCOMPARE(StateOf(w).AddressListText, QStringLiteral("1"));
        QCOMPARE(w.Address(), 1);
        QVERIFY(StateOf(w).OkToScan);
    }

    // Unplugged in the middle of a scan: the next probe cannot open the port, which ends the
    // scan of that port; once plugged in again the timer's next step finds the device.
    void deviceVanishesMidScan() {
        q8test::SimLine line(Device(1, 0, 4, 0), 1);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({0, 1, 4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 127, 2, 0, 0}, scan);
        w.SetPaused(true);  // no tick of its own until the test says so
        QTimer::singleShot(300, [&line] { line->disconnect(); });
        const qint64 elapsed = Measure([&] { w.ScanForDevice(); });

        QCOMPARE(TestingLines(w), (QStringList{Testing(126, 1, "38400", "none", "Standard"),
                                               Testing(126, 1, "115200", "none", "Standard"),
                                               Testing(126, 1, "57600", "none", "Standard")}));
        QVERIFY2(elapsed < 3 * kStandardProbeMs, qPrintable(QString::number(elapsed)));
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.Shown(ValueLabel::StatusPanel2), QStringLiteral("COM1 closed."));

        line->reconnect();
        SetBaudRateCode(w, 4);
        w.SetPaused(false);
        QTRY_VERIFY_WITH_TIMEOUT(w.IsConnected(), 5000);
        QCOMPARE(TestingLines(w).last(), Testing(126, 1, "9600", "none", "Standard"));
    }

    void addressList() {
        CoreFixture f;
        UpdaterCore& w = f.Create();
        const QStringList& list = StateOf(w).AddressListEntries;

        ConnectionOf(w).SetAddress(55);
        w.FillAddressList();
        QCOMPARE(w.State().AddressListText, QStringLiteral("55"));
        QCOMPARE(f.view.addressText, QStringLiteral("55"));
        QCOMPARE(w.Address(), 55);

        // An address with no entry chooses "127", whose click handling takes it.
        w.EditAddressText(QString());
        ConnectionOf(w).SetAddress(126);
        StateOf(w).OkToScan = false;
        w.FillAddressList();
        QCOMPARE(w.State().AddressListText, QStringLiteral("127"));
        QCOMPARE(w.Address(), 127);
        QVERIFY(StateOf(w).OkToScan);

        // A Modbus address above the list (101 to 247 but 126 and 127) stays, as if typed: a
        // refill in the middle of a backup or an update must not move the device's address.
        for (const auto& [address, kept] :
             {std::pair{200, 200}, std::pair{247, 247}, std::pair{101, 101}, std::pair{248, 127}}) {
            w.EditAddressText(QString());
            ConnectionOf(w).SetAddress(static_cast<std::uint8_t>(address));
            w.FillAddressList();
            QCOMPARE(w.Address(), kept);
            QCOMPARE(w.State().AddressListText, QString::number(kept));
            QCOMPARE(f.view.addressText, QString::number(kept));  // what the window shows
            w.FillAddressList();                                  // refilled with its own text
            QCOMPARE(w.Address(), kept);
        }

        QCOMPARE(UpdaterCore::FindListBoxItemIndex(list, "12"), 11);
        QCOMPARE(UpdaterCore::FindListBoxItemIndex(list, "Scan"), 101);
        QCOMPARE(UpdaterCore::FindListBoxItemIndex(list, "scan"), 0);
        QCOMPARE(UpdaterCore::FindListBoxItemIndex(list, "126"), 0);

        // "Scan" stands for the any-device address; every choice requests a connection step.
        StateOf(w).OkToScan = false;
        w.ChooseAddressEntry(101);
        QCOMPARE(w.Address(), 126);
        QVERIFY(StateOf(w).OkToScan);

        StateOf(w).OkToScan = false;
        w.cmdScan_Click();
        QVERIFY(StateOf(w).OkToScan);
    }

    // No device: the window says so, and the stored settings stay.
    void nothingFound() {
        q8test::PortDir dir;  // no COM4 in it
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive({4, 33, 2, 2, 1});
        UpdaterCoreTestPeer::Show(w, ValueLabel::ProductID, "Q8INCL");
        UpdaterCoreTestPeer::Show(w, ValueLabel::Temperature, "20.00");
        UpdaterCoreTestPeer::Show(w, ValueLabel::Angle, "1.000");
        UpdaterCoreTestPeer::Enable(w, Command::SaveActivityLog, true);
        UpdaterCoreTestPeer::Enable(w, Command::ConfigureDevice, true);
        w.ScanForDevice();

        // The port cannot be opened: the first try and the first combination of the loops,
        // each one line, then the port's verdict.
        QCOMPARE(LogLines(w), (QStringList{Testing(33, 4, "38400", "even", "Modbus"),
                                           Testing(126, 4, "115200", "none", "Standard"),
                                           "COM4: no such device (the number names no device)."}));
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.comport(), 4);
        QCOMPARE(w.Address(), 33);
        QCOMPARE(BaudRateCodeOf(w), 2);
        QCOMPARE(w.Shown(ValueLabel::StatusPanel2), QStringLiteral("COM4 closed."));
        QCOMPARE(w.Shown(ValueLabel::COMPort), QStringLiteral("COM4"));
        QCOMPARE(w.Shown(ValueLabel::CommunicationsMode), QStringLiteral("Modbus"));
        QCOMPARE(w.Shown(ValueLabel::Temperature), QStringLiteral("NA"));
        for (const ValueLabel label :
             {ValueLabel::ProductID, ValueLabel::SerialNo, ValueLabel::Version}) {
            QCOMPARE(w.Shown(label), QStringLiteral("-"));
            QCOMPARE(f.view.Text(label), QStringLiteral("-"));
        }
        QCOMPARE(w.Shown(ValueLabel::Angle), QStringLiteral("1.000"));  // kept until a reading
        QVERIFY(!w.CommandEnabled(Command::SaveActivityLog));
        QVERIFY(!w.CommandEnabled(Command::ConfigureDevice));
        QCOMPARE(w.RefreshInterval(), 1000);
        QVERIFY(f.view.messages.empty());
    }

    // A device that answers the probe but not the roll call leaves the window not connected.
    void probeWithoutRollCall() {
        q8test::SimLine line(Device(1, 0, 0, 0), 1);
        line->injectFault(0, {q8sim::FaultKind::NoReply, 0x90});
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({});
        UpdaterCore& w = f.CreateLive({1, 1, 0, 0, 0}, scan);
        w.ScanForDevice();
        QCOMPARE(TestingLines(w), QStringList{Testing(126, 1, "115200", "none", "Standard")});
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.Shown(ValueLabel::StatusPanel2), QStringLiteral("COM1 closed."));
        QCOMPARE(w.Shown(ValueLabel::SerialNo), QStringLiteral("-"));
    }

    // Devices answer the any-device roll call in their address's slot: one at 127 answers later
    // than the ping listens (at most 0.8 s). The roll call hears it out, so such a device is
    // found, and its answer never reaches the next command: a baud-rate change (which no retry
    // can save once the device has switched) goes through at once, and also after the late
    // answer would have arrived.
    // These devices take 8 ms per address unit instead of 10: the one at 127 answers after
    // 1.02 s, still well after the ping gave up, but 0.45 s before the roll call stops
    // listening (1.47 s) rather than 0.2 s. A loaded machine only ever delays the simulator's
    // answer, and 0.2 s was not always enough for that.
    void lateRollCallAnswer_data() {
        QTest::addColumn<QList<int>>("addresses");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("alone at 127, command at once") << QList<int>{127} << 127 << 0;
        QTest::newRow("at 5 beside one at 127, command later") << QList<int>{5, 127} << 5 << 700;
    }
    void lateRollCallAnswer() {
        QFETCH(QList<int>, addresses);
        QFETCH(int, stored);
        QFETCH(int, pauseMs);
        std::vector<q8sim::DeviceConfig> devices;
        for (int address : addresses) {
            devices.push_back(Device(static_cast<std::uint8_t>(address), 0, 4, 0));
            devices.back().multiDropDelayMs = kLateSlotMs;
        }
        q8test::SimLine line(devices, 1);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({});
        UpdaterCore& w = f.CreateLive({1, static_cast<std::uint8_t>(stored), 4, 0, 0}, scan);
        w.ScanForDevice();
        QVERIFY2(w.IsConnected(), qPrintable(LogLines(w).join('\n')));
        QCOMPARE(w.Address(), stored);
        QVERIFY(!StateOf(w).OkToScan);

        w.SetRefreshTimerEnabled(false);  // no live reading in between to eat a stray answer
        QTest::qWait(pauseMs);
        w.ChangeBaudRate(3);
        QVERIFY2(LogLines(w).contains(QStringLiteral("Changed baud rate to 19200")),
                 qPrintable(LogLines(w).join('\n')));
        QCOMPARE(line->device(0).baudCode, 3);
        QCOMPARE(BaudRateCodeOf(w), 3);
    }

    // A roll call that fails leaves the capacity in the count; only a ping that succeeded with
    // at least one answer is a connection. An earlier device's type must not enable the update.
    void failedRollCallIsNoConnection_data() {
        QTest::addColumn<bool>("corruptedReply");
        QTest::newRow("reply with a wrong checksum") << true;
        QTest::newRow("success without answers") << false;
    }
    void failedRollCallIsNoConnection() {
        QFETCH(bool, corruptedReply);
        q8test::SimLine line(Device(1, 0, 0, 0), 1);
        LiveCoreFixture f;
        BoundDeviceLibrary real(f.LiveEnvironment().libraries);
        ScriptedRollCall library(real);
        if (corruptedReply) {
            line->injectFault(0, {q8sim::FaultKind::WrongCheck, 0x90, 0, {}, 10});
        } else {
            library.ping = [](std::uint8_t*, std::uint8_t*, std::uint8_t* count) {
                *count = 0;
                return Q8StatusCode{0};
            };
        }
        ScanChoice scan;
        scan.protocols = Only({});
        UpdaterCore& w = f.CreateLive({1, 1, 0, 0, 0}, scan, &library);
        ConnectionOf(w).SetDeviceType(4);
        w.ScanForDevice();

        QCOMPARE(TestingLines(w), QStringList{Testing(126, 1, "115200", "none", "Standard")});
        QVERIFY(!w.IsConnected());
        QVERIFY(!w.CommandEnabled(Command::UpdateFirmware));
        QVERIFY(!w.CommandEnabled(Command::ConfigureDevice));
        QCOMPARE(w.Shown(ValueLabel::StatusPanel2), QStringLiteral("COM1 closed."));
        QCOMPARE(w.Shown(ValueLabel::SerialNo), QStringLiteral("-"));
        QCOMPARE(w.RefreshInterval(), 1000);
    }

    // Port 0 and port 255 both mean every port: no first try on the stored port.
    void everyPortWithoutAFirstTry_data() {
        QTest::addColumn<int>("comport");
        QTest::newRow("0") << 0;
        QTest::newRow("255") << 255;
    }
    void everyPortWithoutAFirstTry() {
        QFETCH(int, comport);
        q8test::PortDir dir;  // no ports at all
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({});  // the loops test nothing: only a first try would
        UpdaterCore& w = f.CreateLive({static_cast<std::uint8_t>(comport), 5, 4, 0, 0}, scan);
        w.ScanForDevice();
        QCOMPARE(TestingLines(w), QStringList{});
        QVERIFY(f.view.events.contains("Panel(2) = Connection pending on COM1."));
        QVERIFY(f.view.events.contains("Panel(2) = Connection pending on COM255."));
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.comport(), comport);
    }

    // A fault outside the probes (here a baud-rate code without a menu entry) ends the step
    // with a message box; the Configure Device menu is left as it was.
    void unexpectedFaultShowsAMessage() {
        CoreFixture f;
        UpdaterCore& w = f.Create();
        SetBaudRateCode(w, 9);
        StateOf(w).ScanProtocol = Only({});
        UpdaterCoreTestPeer::Enable(w, Command::ConfigureDevice, true);
        w.ScanForDevice();

        QCOMPARE(LogLines(w),
                 QStringList{"Failed to open port 1: there is no baud-rate menu entry 9"});
        QCOMPARE(f.view.messages.size(), std::size_t{1});
        QCOMPARE(f.view.messages[0].caption, QStringLiteral("Scan For Q8's"));
        QCOMPARE(f.view.messages[0].text,
                 QStringLiteral("Error scanning for Q8's: there is no baud-rate menu entry 9"));
        QCOMPARE(f.view.messages[0].icon, MessageIcon::Exclamation);
        QVERIFY(!StateOf(w).ScanInProgress);
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.RefreshInterval(), 1000);
        QVERIFY(w.CommandEnabled(Command::ConfigureDevice));
    }

    // Without the device library every probe fails with the loader's reason and the scan of the
    // port ends; a live reading that cannot call the library drops the connection.
    void missingLibraryFailsTheProbes() {
        CoreFixture f;  // its libraries do not exist
        UpdaterCore& w = f.Create();
        w.ScanForDevice();
        const QStringList lines = LogLines(w);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), Testing(126, 1, "115200", "none", "Standard"));
        QVERIFY2(lines.at(1).startsWith("Failed to open port 1: Cannot load "),
                 qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), lines.at(0));  // the first combination of the loops
        QCOMPARE(lines.at(3), lines.at(1));
        QVERIFY(!w.IsConnected());
        QVERIFY(f.view.messages.empty());

        w.mnuFileClearActivityLog_Click();
        ConnectionOf(w).SetConnected(true);
        bool ok = true;
        w.UpdateReadout(ok);
        QVERIFY(!ok);
        QVERIFY(!w.IsConnected());
        QVERIFY(LogLines(w).value(0).startsWith("Error reading temperature. Cannot load "));
    }

    // Reconnect probes the stored address, also under the Standard protocol.
    void reconnectProbesTheStoredAddress() {
        q8test::SimLine line(Device(12, 0, 4, 0), 1);
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive({1, 12, 4, 0, 0});
        w.Reconnect();
        QVERIFY(w.IsConnected());
        QCOMPARE(TestingLines(w), QStringList{Testing(12, 1, "9600", "none", "Standard")});

        ConnectionOf(w).SetAddress(13);
        w.Reconnect();
        QVERIFY(!w.IsConnected());
    }
};

QTEST_GUILESS_MAIN(TestUpdaterScan)
#include "tst_updater_scan.moc"
