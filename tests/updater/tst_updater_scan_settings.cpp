// The scan settings dialog on the main window: its load from the main window's properties, the
// port list probed through the real link library from a port folder, the framing rules, OK and
// Cancel, the main window paused while it is open, its place, and opening it twice.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "ser2net_server.h"
#include "sim_line.h"
#include "updater_test_support.h"

using namespace q8;
using q8::test::StateOf;
using q8::test::WindowFixture;

namespace {

QStringList Entries(const QComboBox* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    return entries;
}

q8sim::DeviceConfig StandardDevice() {
    q8sim::DeviceConfig device;
    device.address = 1;
    device.baudCode = 4;
    return device;
}

// A window on the real device libraries with silent lines on COM1 and COM3 (a device on COM3
// when asked), not loaded: the test sets the properties the dialog reads.
struct DialogFixture {
    q8test::PortDir ports;
    q8test::SimLine com1{ports, {}, 1};
    q8test::SimLine com3;
    WindowFixture f;
    frmFirmwareUpdater* w = nullptr;

    explicit DialogFixture(bool deviceOnCom3 = false, bool libraries = true)
        : com3(ports,
               deviceOnCom3 ? std::vector<q8sim::DeviceConfig>{StandardDevice()}
                            : std::vector<q8sim::DeviceConfig>{},
               3) {
        UpdaterEnvironment environment = f.Environment();
        if (libraries) {
            environment.libraries = LibraryLocations{};
            environment.libraries.folders << qEnvironmentVariable("Q8_BIN_DIR");
        }
        w = &f.Create(environment);
    }

    UpdaterCore& Core() { return w->Core(); }

    frmScanSettings& Open() {
        w->mnuScanOptions_Click();
        if (w->ScanSettings() == nullptr) qFatal("the dialog did not open");
        return *w->ScanSettings();
    }
    // Closing deletes the dialog later; let that happen.
    void Settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

}  // namespace

class TestUpdaterScanSettings : public QObject {
    Q_OBJECT

  private slots:
    void controlsAsDesigned() {
        DialogFixture d;
        d.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.w));
        frmScanSettings& s = d.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QCOMPARE(s.windowTitle(), QStringLiteral("Scan Settings"));
        QCOMPARE(s.Frame5->title(), QStringLiteral("COM Port"));
        QCOMPARE(s.optScanAllCOMPorts->text(), QStringLiteral("All  (1 - 255) "));
        QCOMPARE(s.Frame1->title(), QStringLiteral("Address"));
        QCOMPARE(s.optScanAllAdresses->text(), QStringLiteral("All (1 - 100, 127) "));
        QCOMPARE(s.Frame2->title(), QStringLiteral("Communications Protocol"));
        QCOMPARE(s.Frame3->title(), QStringLiteral("Baud Rates"));
        QCOMPARE(s.Frame4->title(), QStringLiteral("Parity"));
        QCOMPARE(s.chkBaudRate[1]->text(), QStringLiteral("57600"));
        QCOMPARE(s.chkParity[4]->text(), QStringLiteral("Space"));
        QVERIFY(s.OKButton->isDefault());
        QCOMPARE(s.cbAddress->count(), 101);
        QCOMPARE(s.cbAddress->itemText(100), QStringLiteral("127"));
        // The design's places, grown as a whole until every caption fits.
        const TwipScale& scale = s.Scale();
        QVERIFY(scale.DpiX() >= d.w->Scale().DpiX());
        QCOMPARE(s.size(), QSize(scale.X(5310), scale.Y(3825)));
        QCOMPARE(s.Frame3->geometry(), scale.Rect(2700, 600, 1155, 2475));
        QCOMPARE(s.cbCOMPort->parentWidget(), s.Frame5);
        QCOMPARE(s.cbCOMPort->geometry().topLeft(), scale.Rect(1200, 600, 1065, 315).topLeft());
        for (QCheckBox* box : s.findChildren<QCheckBox*>()) {
            QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->objectName()));
        }
        QVERIFY(s.OKButton->hasFocus() || !s.isActiveWindow());
        // Placed from the main window's top left corner.
        const TwipScale& main = d.w->Scale();
        QCOMPARE(s.pos(), d.w->pos() + QPoint(main.X(840), main.Y(1680)));

        // Tab order as designed.
        QStringList order;
        QWidget* at = s.OKButton;
        do {
            if (at->focusPolicy() & Qt::TabFocus) order << at->objectName();
            at = at->nextInFocusChain();
        } while (at != s.OKButton);
        QCOMPARE(order, (QStringList{"OKButton",
                                     "CancelButton",
                                     "chkAutoScan",
                                     "optScanAllAdresses",
                                     "optScanSpecificAddress",
                                     "cbAddress",
                                     "chkScanStandardProtocol",
                                     "chkScanModbusProtocol",
                                     "chkBaudRate(1)",
                                     "chkBaudRate(0)",
                                     "chkBaudRate(3)",
                                     "chkBaudRate(2)",
                                     "chkBaudRate(4)",
                                     "chkParity(4)",
                                     "chkParity(2)",
                                     "chkParity(3)",
                                     "chkParity(0)",
                                     "chkParity(1)",
                                     "cbCOMPort",
                                     "optSpecificCOMPort",
                                     "optScanAllCOMPorts"}));
    }

    // Ports 1 and 3 exist and every port is scanned: OK without changes keeps it so; a specific
    // port chosen is kept and shown on the next opening; All wins over a selected entry.
    void comPortChoice() {
        DialogFixture d;
        d.Core().SetComport(0);
        d.Core().SetOkToScan(false);
        frmScanSettings& s = d.Open();
        QCOMPARE(Entries(s.cbCOMPort), (QStringList{"1", "3"}));
        QVERIFY(s.optScanAllCOMPorts->isChecked());
        QCOMPARE(s.cbCOMPort->currentText(), QStringLiteral("1"));
        QVERIFY(d.Core().Paused());
        QVERIFY(!d.Core().RefreshTimerEnabled());
        s.OKButton->click();
        d.Settle();
        QCOMPARE(d.Core().comport(), 0);
        QVERIFY(d.Core().State().OkToScan);
        QVERIFY(!d.Core().Paused());
        QVERIFY(d.Core().RefreshTimerEnabled());
        QVERIFY(d.w->ScanSettings() == nullptr);

        frmScanSettings& again = d.Open();
        again.optSpecificCOMPort->setChecked(true);
        again.cbCOMPort->setCurrentIndex(1);
        again.OKButton->click();
        d.Settle();
        QCOMPARE(d.Core().comport(), 3);

        frmScanSettings& third = d.Open();
        QVERIFY(third.optSpecificCOMPort->isChecked());
        QCOMPARE(third.cbCOMPort->currentText(), QStringLiteral("3"));
        third.optScanAllCOMPorts->setChecked(true);
        third.OKButton->click();
        d.Settle();
        QCOMPARE(d.Core().comport(), 0);
    }

    // Beside each number its name: the device's path, or the URL of a port behind a serial
    // server; the entries themselves stay numbers.
    void comPortToolTips() {
        if (!q8test::Ser2net::Available()) QSKIP("ser2net is not installed");
        // Before the dialog's folder: the folder made last is the one published.
        q8test::SimLine behind(std::vector<q8sim::DeviceConfig>{});
        q8test::Ser2netOptions raw;
        raw.accepter = q8test::Ser2netOptions::Accepter::Raw;
        q8test::Ser2net server(behind.portPath(), raw);
        DialogFixture d;
        const QString url = QString::fromStdString(server.url());
        {
            QFile entry(QString::fromStdString((d.ports.path() / "COM5").string()));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(url.toUtf8() + "\n");
        }
        frmScanSettings& s = d.Open();
        QCOMPARE(Entries(s.cbCOMPort), (QStringList{"1", "3", "5"}));
        const auto pty = [&](const char* name) {
            return QString::fromStdString(
                std::filesystem::canonical(d.ports.path() / name).string());
        };
        const QString free = QStringLiteral("\nfree: it opened just now");
        QCOMPARE(s.cbCOMPort->itemData(0, Qt::ToolTipRole).toString(), pty("COM1") + free);
        QCOMPARE(s.cbCOMPort->itemData(1, Qt::ToolTipRole).toString(), pty("COM3") + free);
        QCOMPARE(s.cbCOMPort->itemData(2, Qt::ToolTipRole).toString(), url + free);
    }

    // "Specific" with nothing to choose from: port 0. An address the list lacks (126) shows and
    // writes the first entry, whichever address option is chosen.
    void emptyListsAndMissingAddress() {
        DialogFixture d(false, false);  // no library: no ports, and the probe's message
        d.Core().SetComport(5);
        d.Core().SetAddress(126);
        d.Core().SetScanAllAddress(true);
        d.Core().SetScanSpecificAddress(false);
        frmScanSettings& s = d.Open();
        QCOMPARE(s.cbCOMPort->count(), 0);
        QVERIFY(s.optSpecificCOMPort->isChecked());
        QCOMPARE(d.f.prompts.messages.size(), std::size_t{1});
        QCOMPARE(d.f.prompts.messages.front().caption, QStringLiteral("Get COM Ports"));
        QVERIFY(d.f.prompts.messages.front().text.startsWith(
            "Failed to get list of available COM ports. \r\n"));
        QCOMPARE(d.f.prompts.messages.front().icon, MessageIcon::Information);
        QVERIFY(s.optScanAllAdresses->isChecked());
        QCOMPARE(s.cbAddress->currentText(), QStringLiteral("1"));
        s.OKButton->click();
        QCOMPARE(d.Core().comport(), 0);
        QCOMPARE(d.Core().Address(), 1);
        QVERIFY(d.Core().ScanAllAddress());
        QVERIFY(!d.Core().ScanSpecificAddress());
    }

    // The framing rules, at load and by hand; the stored flags still win over a rule's check.
    void framingRules() {
        DialogFixture d;
        d.Core().SetScanProtocol(0, true);
        d.Core().SetScanProtocol(1, false);
        d.Core().SetScanBaudRate(0, false);
        d.Core().SetScanBaudRate(4, true);
        d.Core().SetScanParity(0, false);
        d.Core().SetScanParity(2, false);
        frmScanSettings& s = d.Open();
        QVERIFY(!s.chkBaudRate[0]->isChecked());
        QVERIFY(!s.chkBaudRate[0]->isEnabled());
        QVERIFY(s.chkBaudRate[4]->isChecked());
        QVERIFY(!s.chkBaudRate[4]->isEnabled());
        QVERIFY(!s.chkParity[0]->isChecked());
        QVERIFY(!s.chkParity[0]->isEnabled());
        QVERIFY(!s.chkParity[2]->isChecked());
        QVERIFY(s.chkParity[2]->isEnabled());

        s.chkScanModbusProtocol->click();
        QVERIFY(s.chkBaudRate[4]->isChecked());
        QVERIFY(!s.chkBaudRate[4]->isEnabled());
        QVERIFY(s.chkParity[2]->isChecked());
        QVERIFY(!s.chkParity[2]->isEnabled());
        s.chkScanModbusProtocol->click();  // cleared while Standard is checked
        QVERIFY(!s.chkBaudRate[4]->isEnabled());
        QVERIFY(s.chkParity[2]->isEnabled());
        QVERIFY(s.chkParity[2]->isChecked());  // clearing never clears a box

        s.chkScanStandardProtocol->click();  // both framings cleared now
        QVERIFY(s.chkBaudRate[4]->isEnabled());
        QVERIFY(s.chkBaudRate[0]->isEnabled());
        QVERIFY(s.chkParity[0]->isEnabled());
        s.OKButton->click();
        QVERIFY(!d.Core().ScanProtocol(0));
        QVERIFY(!d.Core().ScanProtocol(1));
        QVERIFY(!d.Core().ScanBaudRate(0));  // the rule's check was cleared by its flag
        QVERIFY(d.Core().ScanBaudRate(4));
        QVERIFY(d.Core().ScanParity(2));  // checked by the Modbus rule
    }

    // Cancel (and Esc) writes nothing, and the main window runs again.
    void cancelWritesNothing() {
        DialogFixture d;
        d.Core().SetOkToScan(false);
        const AppState before = d.Core().State();
        const std::uint8_t addressBefore = d.Core().Address();
        frmScanSettings& s = d.Open();
        s.chkAutoScan->click();
        s.optSpecificCOMPort->setChecked(true);
        s.cbCOMPort->setCurrentIndex(1);
        s.chkScanModbusProtocol->click();
        s.optScanAllAdresses->setChecked(true);
        s.cbAddress->setCurrentIndex(40);
        for (QCheckBox* box : s.chkBaudRate) box->setChecked(!box->isChecked());
        for (QCheckBox* box : s.chkParity) box->setChecked(!box->isChecked());
        s.CancelButton->click();
        d.Settle();

        const AppState& after = d.Core().State();
        QCOMPARE(after.AutoScan, before.AutoScan);
        QCOMPARE(after.comport, before.comport);
        QCOMPARE(d.Core().Address(), addressBefore);
        QCOMPARE(after.ScanAllAddress, before.ScanAllAddress);
        QCOMPARE(after.ScanProtocol, before.ScanProtocol);
        QCOMPARE(after.ScanBaudRate, before.ScanBaudRate);
        QCOMPARE(after.ScanParity, before.ScanParity);
        QVERIFY(!after.OkToScan);
        QVERIFY(!after.Paused);
        QVERIFY(d.Core().RefreshTimerEnabled());

        frmScanSettings& again = d.Open();
        QTest::keyClick(&again, Qt::Key_Escape);
        d.Settle();
        QVERIFY(d.w->ScanSettings() == nullptr);
        QVERIFY(!d.Core().Paused());
        QVERIFY(d.Core().RefreshTimerEnabled());
    }

    // Scan Options while the dialog is open brings it to the front: no second load.
    void openingTwice() {
        DialogFixture d;
        frmScanSettings& s = d.Open();
        s.chkAutoScan->setChecked(!d.Core().AutoScan());
        d.Core().SetRefreshTimerEnabled(true);
        d.w->mnuScanOptions_Click();
        QCOMPARE(d.w->ScanSettings(), &s);
        QCOMPARE(s.chkAutoScan->isChecked(), !d.Core().AutoScan());  // not loaded again
        QVERIFY(!d.Core().RefreshTimerEnabled());
        s.CancelButton->click();
    }

    // Connected on COM3: the probe opens COM3 again and the connection is restored.
    void probeKeepsTheConnection() {
        DialogFixture d(true);
        UpdaterCore& core = d.Core();
        core.SetComport(3);
        core.SetAddress(1);
        q8::test::SetBaudRateCode(core, 4);
        core.Reconnect();
        QVERIFY(core.IsConnected());
        const int lines = core.Log().LineCount();

        frmScanSettings& s = d.Open();
        QCOMPARE(Entries(s.cbCOMPort), (QStringList{"1", "3"}));
        QCOMPARE(s.cbCOMPort->currentText(), QStringLiteral("3"));
        QVERIFY(core.IsConnected());
        QVERIFY(s.cbCOMPort->itemData(1, Qt::ToolTipRole)
                    .toString()
                    .endsWith(QStringLiteral("\nin use: the connected device")));
        QVERIFY(s.cbCOMPort->itemData(0, Qt::ToolTipRole)
                    .toString()
                    .endsWith(QStringLiteral("\nfree: it opened just now")));
        // The reconnect's probe repeats the first one's log line.
        QCOMPARE(core.Log().LineCount(), lines);
        QCOMPARE(core.Log().LineAt(lines - 1).repeated, QStringLiteral("1"));
        bool ok = false;
        core.UpdateReadout(ok);
        QVERIFY(ok);
        s.CancelButton->click();
    }
};

QTEST_MAIN(TestUpdaterScanSettings)
#include "tst_updater_scan_settings.moc"
