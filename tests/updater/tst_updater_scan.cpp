// The connection step against simulated devices on ptys, through the real device libraries:
// the order of the scan, the stored combination, the roll call and the address list, what the
// window shows afterwards, and the scan's failure handling.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include "discovery/readout_text.h"
#include "live_window_support.h"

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
        LiveWindowFixture f;
        ScanChoice scan;
        scan.baudRates = Only({3});
        scan.parities = Only({2});
        scan.allAddresses = true;
        frmFirmwareUpdater& w = f.CreateLive({5, 1, 3, 2, 1}, scan);
        const MainWindowControls& ui = w.Controls();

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
        QCOMPARE(w.State().BaudRateCode, 3);
        QCOMPARE(w.State().Parity, 2);
        QCOMPARE(w.ActiveProtocol(), 1);
        QCOMPARE(w.State().DeviceType, 4);
        QVERIFY(ui.mnuSettingsCommunicationsModeModbus->isChecked());
        QVERIFY(!ui.mnuSettingsCommunicationsModeStandard->isChecked());
        for (int code = 0; code < 5; ++code) {
            QCOMPARE(ui.mnuSettingsBaudRateSelect[static_cast<std::size_t>(code)]->isChecked(),
                     code == 3);
        }
        // The list showed the stored address: choosing the found one asks for a rescan.
        QCOMPARE(ui.cbAddress->currentText(), QStringLiteral("17"));
        QVERIFY(w.State().OkToScan);
        QVERIFY(!w.State().ScanInProgress);

        QCOMPARE(ui.statusPanel2->text(),
                 QStringLiteral("Opened COM5, 19200, even, 8, 1, Modbus."));
        QCOMPARE(ui.statusPanel1->text(), QStringLiteral("Ready"));
        QCOMPARE(ui.lblCOMPort->text(), QStringLiteral("COM5"));
        QCOMPARE(ui.lblCommunicationsMode->text(), QStringLiteral("Modbus"));
        QCOMPARE(ui.RefreshTimer->interval(), 100);
        QVERIFY(ui.mnuFileSaveActivityLog->isEnabled());
        QVERIFY(ui.mnuSettingsConfigureDevice->menuAction()->isEnabled());

        // The identity of the device.
        QCOMPARE(ui.lblSerialNo->text(), QStringLiteral("1000"));
        QCOMPARE(ui.lblVersion->text(), QStringLiteral("1.12"));
        QCOMPARE(ui.lblProductID->text(), QStringLiteral("Q8INCL"));
        QCOMPARE(ui.lblDeviceType->text(), QStringLiteral("4"));
        QCOMPARE(ui.lblCalibrationStatus->text(), QStringLiteral("0xFF"));
        QVERIFY(ui.cmdUpdateFirmware->isEnabled());
        QCOMPARE(LogLines(w).last(),
                 QStringLiteral("Firmware is up to date for serial number 1000 on address 17."));
    }

    // Inside the loops: parity within baud rate, and the stored combination (address 17, 115200,
    // none, Modbus) never, although the first try used it.
    void loopOrderSkipsTheStoredCombination() {
        q8test::SimLine line(Device(17, 1, 3, 2), 5);
        LiveWindowFixture f;
        ScanChoice scan;
        scan.protocols = Only({1});
        scan.baudRates = Only({0, 3});
        scan.parities = Only({0, 2});
        frmFirmwareUpdater& w = f.CreateLive({5, 17, 0, 0, 1}, scan);
        w.ScanForDevice();

        QCOMPARE(TestingLines(w), (QStringList{Testing(17, 5, "115200", "none", "Modbus"),
                                               Testing(17, 5, "115200", "even", "Modbus"),
                                               Testing(17, 5, "19200", "none", "Modbus"),
                                               Testing(17, 5, "19200", "even", "Modbus")}));
        // Two angle reads of two attempts each, all of the first try.
        QCOMPARE(FramesTo(line->receivedFrames(), 1, 17, 0, 0), std::size_t{4});
        QVERIFY(w.IsConnected());
        QCOMPARE(w.State().BaudRateCode, 3);
        QCOMPARE(w.State().Parity, 2);
        // The list already showed 17: no rescan is requested.
        QVERIFY(!w.State().OkToScan);
    }

    // Port 0 scans every port from COM1 up without a first try, also when the first baud rate
    // is not scanned. A port that cannot be opened costs one log line; a device that answers
    // garbage fails its probe and the scan goes on.
    void portZeroScansEveryPortPastBadOnes() {
        q8test::PortDir dir;
        q8test::SimLine garbage(dir, {Device(3, 0, 4, 0)}, 2);
        garbage->injectFault(0, {q8sim::FaultKind::WrongCheck});
        q8test::SimLine good(dir, {Device(5, 0, 4, 0)}, 3);
        LiveWindowFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        frmFirmwareUpdater& w = f.CreateLive({0, 127, 0, 0, 0}, scan);
        w.ScanForDevice();

        QStringList lines = LogLines(w);
        QCOMPARE(lines.mid(0, 3), (QStringList{Testing(126, 1, "9600", "none", "Standard"),
                                               Testing(126, 2, "9600", "none", "Standard"),
                                               Testing(126, 3, "9600", "none", "Standard")}));
        QVERIFY(w.IsConnected());
        QCOMPARE(w.comport(), 3);
        // The roll call's answer names the device's own address.
        QCOMPARE(w.Address(), 5);
        QCOMPARE(w.Controls().cbAddress->currentText(), QStringLiteral("5"));
        QCOMPARE(w.Controls().statusPanel2->text(),
                 QStringLiteral("Opened COM3, 9600, none, 8, 1, Standard."));
    }

    // Found at the any-device address, the device is known by the address the roll call
    // gives; the rescan that the address choice requests then finds everything stable.
    void standardDeviceTakesItsOwnAddressAndSettles() {
        q8test::SimLine line(Device(12, 0, 4, 0), 1);
        LiveWindowFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        frmFirmwareUpdater& w = f.CreateLive({1, 127, 0, 0, 0}, scan);
        w.ScanForDevice();

        QCOMPARE(TestingLines(w), (QStringList{Testing(126, 1, "115200", "none", "Standard"),
                                               Testing(126, 1, "9600", "none", "Standard")}));
        QVERIFY(w.IsConnected());
        QCOMPARE(w.Address(), 12);
        QCOMPARE(w.Controls().cbAddress->currentText(), QStringLiteral("12"));
        QVERIFY(w.State().OkToScan);

        // The timer runs the requested connection step: the stored settings answer at once.
        QTRY_VERIFY_WITH_TIMEOUT(!w.State().OkToScan && w.IsConnected() &&
                                     w.Controls().lblAngle[2]->text() != QStringLiteral("-"),
                                 10000);
        QCOMPARE(TestingLines(w).size(), 3);
        QCOMPARE(TestingLines(w).last(), Testing(126, 1, "9600", "none", "Standard"));
        QCOMPARE(w.Controls().lblAngle[2]->text(), AngleText(45.0, QLocale::system()));
        QCOMPARE(w.Controls().lblTemperature->text(),
                 QStringLiteral("23.45\u00B0C     74.21\u00B0F"));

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
        LiveWindowFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        frmFirmwareUpdater& w = f.CreateLive({1, 127, 0, 0, 0}, scan);
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        QCOMPARE(w.Controls().cbAddress->currentText(), QStringLiteral("1"));
        QCOMPARE(w.Address(), 1);
        QVERIFY(w.State().OkToScan);
    }

    // Unplugged in the middle of a scan: the next probe cannot open the port, which ends the
    // scan of that port; once plugged in again the timer's next step finds the device.
    void deviceVanishesMidScan() {
        q8test::SimLine line(Device(1, 0, 4, 0), 1);
        LiveWindowFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({0, 1, 4});
        scan.parities = Only({0});
        frmFirmwareUpdater& w = f.CreateLive({1, 127, 2, 0, 0}, scan);
        w.SetPaused(true);  // no tick of its own until the test says so
        QTimer::singleShot(300, &w, [&line] { line->disconnect(); });
        const qint64 elapsed = Measure([&] { w.ScanForDevice(); });

        QCOMPARE(TestingLines(w), (QStringList{Testing(126, 1, "38400", "none", "Standard"),
                                               Testing(126, 1, "115200", "none", "Standard"),
                                               Testing(126, 1, "57600", "none", "Standard")}));
        QVERIFY2(elapsed < 3 * kStandardProbeMs, qPrintable(QString::number(elapsed)));
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.Controls().statusPanel2->text(), QStringLiteral("COM1 closed."));

        line->reconnect();
        w.State().BaudRateCode = 4;
        w.SetPaused(false);
        QTRY_VERIFY_WITH_TIMEOUT(w.IsConnected(), 5000);
        QCOMPARE(TestingLines(w).last(), Testing(126, 1, "9600", "none", "Standard"));
    }

    void addressList() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        QComboBox* list = w.Controls().cbAddress;

        w.State().Address = 55;
        w.FillAddressList();
        QCOMPARE(list->currentText(), QStringLiteral("55"));
        QCOMPARE(w.Address(), 55);

        // An address with no entry chooses "127", whose click handling takes it.
        list->setEditText(QString());
        w.State().Address = 126;
        w.State().OkToScan = false;
        w.FillAddressList();
        QCOMPARE(list->currentText(), QStringLiteral("127"));
        QCOMPARE(w.Address(), 127);
        QVERIFY(w.State().OkToScan);

        QCOMPARE(w.FindListBoxItemIndex(list, "12"), 11);
        QCOMPARE(w.FindListBoxItemIndex(list, "Scan"), 101);
        QCOMPARE(w.FindListBoxItemIndex(list, "scan"), 0);
        QCOMPARE(w.FindListBoxItemIndex(list, "126"), 0);

        // "Scan" stands for the any-device address; every choice requests a connection step.
        w.State().OkToScan = false;
        list->setCurrentIndex(101);
        w.cbAddress_Click();
        QCOMPARE(w.Address(), 126);
        QVERIFY(w.State().OkToScan);

        w.State().OkToScan = false;
        w.Controls().cmdScan->click();
        QVERIFY(w.State().OkToScan);
    }

    // No device: the window says so, and the stored settings stay.
    void nothingFound() {
        q8test::PortDir dir;  // no COM4 in it
        LiveWindowFixture f;
        frmFirmwareUpdater& w = f.CreateLive({4, 33, 2, 2, 1});
        const MainWindowControls& ui = w.Controls();
        ui.lblProductID->setText("Q8INCL");
        ui.lblTemperature->setText("20.00");
        ui.lblAngle[2]->setText("1.000");
        ui.mnuFileSaveActivityLog->setEnabled(true);
        ui.mnuSettingsConfigureDevice->menuAction()->setEnabled(true);
        w.ScanForDevice();

        // The port cannot be opened: the first try and the first combination of the loops,
        // each one line, no other report.
        QCOMPARE(LogLines(w), (QStringList{Testing(33, 4, "38400", "even", "Modbus"),
                                           Testing(126, 4, "115200", "none", "Standard")}));
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.comport(), 4);
        QCOMPARE(w.Address(), 33);
        QCOMPARE(w.State().BaudRateCode, 2);
        QCOMPARE(ui.statusPanel2->text(), QStringLiteral("COM4 closed."));
        QCOMPARE(ui.lblCOMPort->text(), QStringLiteral("COM4"));
        QCOMPARE(ui.lblCommunicationsMode->text(), QStringLiteral("Modbus"));
        QCOMPARE(ui.lblTemperature->text(), QStringLiteral("NA"));
        for (const QLabel* label : {ui.lblProductID, ui.lblSerialNo, ui.lblVersion}) {
            QCOMPARE(label->text(), QStringLiteral("-"));
        }
        QCOMPARE(ui.lblAngle[2]->text(), QStringLiteral("1.000"));  // kept until a reading
        QVERIFY(!ui.mnuFileSaveActivityLog->isEnabled());
        QVERIFY(!ui.mnuSettingsConfigureDevice->menuAction()->isEnabled());
        QCOMPARE(ui.RefreshTimer->interval(), 1000);
        QVERIFY(f.prompts.messages.empty());
    }

    // A device that answers the probe but not the roll call leaves the window not connected.
    void probeWithoutRollCall() {
        q8test::SimLine line(Device(1, 0, 0, 0), 1);
        line->injectFault(0, {q8sim::FaultKind::NoReply, 0x90});
        LiveWindowFixture f;
        ScanChoice scan;
        scan.protocols = Only({});
        frmFirmwareUpdater& w = f.CreateLive({1, 1, 0, 0, 0}, scan);
        w.ScanForDevice();
        QCOMPARE(TestingLines(w), QStringList{Testing(126, 1, "115200", "none", "Standard")});
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.Controls().statusPanel2->text(), QStringLiteral("COM1 closed."));
        QCOMPARE(w.Controls().lblSerialNo->text(), QStringLiteral("-"));
    }

    // A fault outside the probes (here a baud-rate code without a menu entry) ends the step
    // with a message box; the Configure Device menu is left as it was.
    void unexpectedFaultShowsAMessage() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        w.State().BaudRateCode = 9;
        w.State().ScanProtocol = Only({});
        w.Controls().mnuSettingsConfigureDevice->menuAction()->setEnabled(true);
        w.ScanForDevice();

        QCOMPARE(LogLines(w),
                 QStringList{"Failed to open port 1: there is no baud-rate menu entry 9"});
        QCOMPARE(f.prompts.messages.size(), std::size_t{1});
        QCOMPARE(f.prompts.messages[0].caption, QStringLiteral("Scan For Q8's"));
        QCOMPARE(f.prompts.messages[0].text,
                 QStringLiteral("Error scanning for Q8's: there is no baud-rate menu entry 9"));
        QCOMPARE(f.prompts.messages[0].icon, MessageIcon::Exclamation);
        QVERIFY(!w.State().ScanInProgress);
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.Controls().RefreshTimer->interval(), 1000);
        QVERIFY(w.Controls().mnuSettingsConfigureDevice->menuAction()->isEnabled());
    }

    // Without the device library every probe fails with the loader's reason and the scan of the
    // port ends; a live reading that cannot call the library drops the connection.
    void missingLibraryFailsTheProbes() {
        WindowFixture f;  // its libraries do not exist
        frmFirmwareUpdater& w = f.Create();
        w.ScanForDevice();
        const QStringList lines = LogLines(w);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), Testing(126, 1, "115200", "none", "Standard"));
        QVERIFY2(lines.at(1).startsWith("Failed to open port 1: Cannot load "),
                 qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), lines.at(0));  // the first combination of the loops
        QCOMPARE(lines.at(3), lines.at(1));
        QVERIFY(!w.IsConnected());
        QVERIFY(f.prompts.messages.empty());

        w.Log().Clear();
        w.State().IsConnected = true;
        bool ok = true;
        w.UpdateReadout(ok);
        QVERIFY(!ok);
        QVERIFY(!w.IsConnected());
        QVERIFY(LogLines(w).value(0).startsWith("Error reading temperature. Cannot load "));
    }

    // Reconnect probes the stored address, also under the Standard protocol.
    void reconnectProbesTheStoredAddress() {
        q8test::SimLine line(Device(12, 0, 4, 0), 1);
        LiveWindowFixture f;
        frmFirmwareUpdater& w = f.CreateLive({1, 12, 4, 0, 0});
        w.Reconnect();
        QVERIFY(w.IsConnected());
        QCOMPARE(TestingLines(w), QStringList{Testing(12, 1, "9600", "none", "Standard")});

        w.State().Address = 13;
        w.Reconnect();
        QVERIFY(!w.IsConnected());
    }
};

QTEST_MAIN(TestUpdaterScan)
#include "tst_updater_scan.moc"
