// The main window: start-up and shut-down, the public properties, the Ctrl key, the controls
// and menus as designed, the resize rule, View > Activity Log and the About box.
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>
#include <QTreeView>
#include <stdexcept>

#include "records/records_file.h"
#include "updater_test_support.h"
#include "window/activity_list_layout.h"
#include "window/menu_marks.h"

using namespace q8;
using q8::test::StateOf;
using q8::test::WindowFixture;

namespace {

// Returns the item texts in list order. The address tests compare this with a whole expected list,
// so a missing, extra or misplaced entry fails as surely as a wrong one. An empty box gives an
// empty list.
QStringList Entries(const QComboBox* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    return entries;
}

// Takes the window rather than its core, so the tests can write LogLines(w). The namespace is
// spelled out in the body because the plain name would find this function instead of the shared
// one.
QStringList LogLines(const frmFirmwareUpdater& window) {
    return q8::test::LogLines(window.Core());
}

// The check marks in array order: index 0 is 115200, 1 is 57600, 2 is 38400, 3 is 19200 and 4 is
// 9600. Comparing the whole vector shows that the new rate is marked and also that the old mark is
// gone.
std::vector<bool> BaudMarks(const frmFirmwareUpdater& window) {
    std::vector<bool> marks;
    for (QAction* item : window.Controls().mnuSettingsBaudRateSelect)
        marks.push_back(item->isChecked());
    return marks;
}

}  // namespace

// Qt Test runs the private slots as separate tests, and a slot ending in _data supplies the rows
// for the slot of the same name. Tests that need a window build their own WindowFixture, so
// settings, log and prompts do not carry over. Create() only builds the window in its design
// state; Form_Load() is the start-up step, and several tests leave it out on purpose.
class TestUpdaterWindow : public QObject {
    Q_OBJECT

  private slots:
    // Checks the state on both sides of Form_Load with no settings file written, so what is seen
    // afterwards comes from the defaults: port 1, rate code 0, Standard, address 127.
    void firstStart() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        const MainWindowControls& ui = w.Controls();
        QCOMPARE(w.windowTitle(), QStringLiteral("Q8 Firmware Updater"));  // design caption
        w.Form_Load();

        QCOMPARE(w.windowTitle(),
                 QStringLiteral("Q8 Firmware Updater Version 1.12 for Device Type = 4"));
        // Form_Load replaces the design captions, such as "0" and "1.00", with a dash while no
        // device has been read. The temperature uses "NA" instead and is therefore checked apart
        // from this loop.
        for (const QLabel* label :
             {ui.lblProductID, ui.lblDeviceType, ui.lblSerialNo, ui.lblVersion, ui.lblAngle[2]}) {
            QCOMPARE(label->text(), QStringLiteral("-"));
        }
        // The connection step at the end of start-up found no device (no libraries here).
        QCOMPARE(ui.lblTemperature->text(), QStringLiteral("NA"));
        QVERIFY(!ui.cmdUpdateFirmware->isEnabled());
        QVERIFY(ui.mnuSettingsCommunicationsModeStandard->isChecked());
        QVERIFY(!ui.mnuSettingsCommunicationsModeModbus->isChecked());
        QCOMPARE(BaudMarks(w), (std::vector<bool>{true, false, false, false, false}));

        // The address list: "1" to "100", "127", "Scan"; the stored address is chosen, which
        // asks for a connection test.
        QStringList expected;
        // The list skips 101 to 126, which makes 102 entries in all. An address is therefore not
        // always its index plus one: 127 stands at index 100.
        for (int a = 1; a <= 100; ++a) expected << QString::number(a);
        expected << "127"
                 << "Scan";
        QCOMPARE(Entries(ui.cbAddress), expected);
        QCOMPARE(ui.cbAddress->currentText(), QStringLiteral("127"));
        QCOMPARE(w.Core().Address(), 127);
        QVERIFY(w.Core().State().OkToScan);

        QCOMPARE(w.Core().comport(), 1);
        QCOMPARE(w.Core().State().LogPath, f.folder.path());
        // The first probe names address 126 although the chosen address is 127. value(0) gives an
        // empty string when nothing was logged, so an empty log fails the comparison instead of
        // reading past the end of the list.
        QCOMPARE(LogLines(w).value(0),
                 QStringLiteral("Testing address 126 on COM1, 115200, none, 8, 1, Standard."));
        QVERIFY(w.Core().RefreshTimerEnabled());
        QCOMPARE(w.Core().RefreshInterval(), 1000);  // not connected
    }

    // The address list shows the core's list; the operator's choice and typing reach the core.
    void addressListIsTheOperatorsChoice() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        w.Form_Load();
        QComboBox* list = w.Controls().cbAddress;
        QCOMPARE(Entries(list), w.Core().State().AddressListEntries);
        QCOMPARE(list->currentText(), w.Core().State().AddressListText);

        // Start-up leaves the flag set, so it is cleared first; otherwise the check after the
        // choice would pass without the choice having done anything.
        w.Core().SetOkToScan(false);
        list->setCurrentIndex(11);
        // setCurrentIndex alone does not emit activated, which Qt reserves for a choice by the
        // user, so the test emits it. Index 11 holds "12" because the list starts at "1".
        emit list->activated(11);
        QCOMPARE(w.Core().Address(), 12);
        QVERIFY(w.Core().State().OkToScan);

        // Typing reaches the core's text at once, but the address is checked only after activated.
        // The index -1 matches no entry, so 42 has to come from the typed text and not from a
        // lookup by index.
        list->setEditText(QStringLiteral("42"));
        QCOMPARE(w.Core().State().AddressListText, QStringLiteral("42"));
        emit list->activated(-1);
        QCOMPARE(w.Core().Address(), 42);
    }

    // A row gives the settings text without its section header and the marks, address and list
    // text expected after start-up. Keys a row leaves out take their defaults, which is why the
    // last two rows expect rate code 0.
    void storedSettingsSetMarksAndAddress_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("modbusMark");
        QTest::addColumn<bool>("standardMark");
        QTest::addColumn<int>("baudMark");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("listText");
        // 200 is not an entry of the address list, so start-up falls back to 127. The protocol and
        // the rate in the same file still apply: code 3 marks 19200.
        QTest::newRow("modbus 19200, address 200")
            << QByteArray("Protocol=1\nBaudRateCode=3\nAddress=200\n") << true << false << 3 << 127
            << "127";
        QTest::newRow("standard 9600, address 55")
            << QByteArray("Protocol=0\nBaudRateCode=4\nAddress=55\n") << false << true << 4 << 55
            << "55";
        // 126 is not kept as a stored address either; it becomes 127 in the core as well as in the
        // list box.
        QTest::newRow("any-device address 126")
            << QByteArray("Address=126\n") << false << true << 0 << 127 << "127";
        // The two protocol marks are not simply opposites: a stored value of 2 leaves both off, so
        // code that reads one mark cannot infer the other from it.
        QTest::newRow("protocol 2 marks neither")
            << QByteArray("Protocol=2\n") << false << false << 0 << 127 << "127";
    }
    void storedSettingsSetMarksAndAddress() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, modbusMark);
        QFETCH(bool, standardMark);
        QFETCH(int, baudMark);
        QFETCH(int, address);
        QFETCH(QString, listText);
        WindowFixture f;
        // The file must exist before Create and Form_Load, since start-up is what reads it. The
        // section line is added here so that the data rows hold only keys.
        f.WriteSettings("[Q8-FirmwareUpdater]\n" + settings);
        frmFirmwareUpdater& w = f.Create();
        w.Form_Load();
        QCOMPARE(w.Controls().mnuSettingsCommunicationsModeModbus->isChecked(), modbusMark);
        QCOMPARE(w.Controls().mnuSettingsCommunicationsModeStandard->isChecked(), standardMark);
        // Exactly one of the five rates may be marked. For code 3 the expected vector is false,
        // false, false, true, false.
        std::vector<bool> marks(5, false);
        marks[static_cast<std::size_t>(baudMark)] = true;
        QCOMPARE(BaudMarks(w), marks);
        QCOMPARE(w.Core().Address(), address);
        QCOMPARE(w.Controls().cbAddress->currentText(), listText);
    }

    // A bad value costs only its own setting: start-up goes on with the default and logs one line
    // that names the key, the text found and the default used. The three cases are a port that is
    // not a number, a rate code outside 0 to 4 and a flag that is not a truth value.
    void unreadableSettingsAreLoggedAndDefaulted() {
        WindowFixture f;
        f.WriteSettings("[Q8-FirmwareUpdater]\nCOMMPORT=abc\nBaudRateCode=9\nPARITY_1=perhaps\n");
        frmFirmwareUpdater& w = f.Create();
        w.Form_Load();
        QCOMPARE(w.Core().comport(), 1);
        QCOMPARE(q8::test::BaudRateCodeOf(w.Core()), 0);
        QCOMPARE(w.Core().ScanParity(1), false);
        // The lines are expected in this order and ahead of the connection step's output, so
        // settings must be read and reported before the first probe. mid(0, 3) copes with a
        // shorter log, which then fails the comparison.
        QCOMPARE(
            LogLines(w).mid(0, 3),  // the connection step's lines follow
            (QStringList{"Setting COMMPORT = \"abc\" cannot be read; the default 1 is used.",
                         "Setting BaudRateCode = \"9\" cannot be read; the default 0 is used.",
                         "Setting PARITY_1 = \"perhaps\" cannot be read; the default 0 is used."}));
    }

    // A round trip: change settings through the core, leave through the menu, compare the file in
    // full, then start a second window on a copy of it. The values differ from the defaults so
    // that a setting which was not written, or not read back, shows up.
    void unloadWritesTheSettingsAndEnds() {
        WindowFixture f;
        f.WriteSettings("[Q8-FirmwareUpdater]\nProtocol=1\n");
        frmFirmwareUpdater& w = f.Create();
        w.Form_Load();
        w.Core().SetComport(4);
        w.Core().SetAddress(17);
        w.Core().SetAutoScan(false);
        w.Core().SetScanAllAddress(true);
        w.Core().SetScanBaudRate(2, false);
        w.Core().SetScanParity(4, true);
        // StateOf gives the test write access to the core's state, used here to set the log folder
        // directly. The path is only written to the settings file and is not opened by this test.
        StateOf(w.Core()).LogPath = QStringLiteral("/var/log/q8");

        w.Controls().mnuFileExit->trigger();  // closes the window, which unloads it
        // The fixture counts the calls that end the program. The settings, the stopped timer and
        // this call belong to one unload, which must happen once even if the window is closed
        // again later.
        QCOMPARE(f.endCalls, 1);
        QVERIFY(!w.Core().RefreshTimerEnabled());
        QFile file(f.SettingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole file is compared, so key names, their order, the spelling True and False and
        // the final line break are all part of the format. SCAN_BAUD_RATE_2=False and
        // PARITY_4=True come from the setters above; the other scan flags show their defaults.
        QCOMPARE(file.readAll(),
                 QByteArray("[Q8-FirmwareUpdater]\nProtocol=1\nCOMMPORT=4\nBaudRateCode=0\n"
                            "Address=17\nParity=0\nLOGPATH=/var/log/q8\nAUTOSCAN=False\n"
                            "Scan_Address_All=True\nScan_Standard=True\nScan_Modbus=True\n"
                            "SCAN_BAUD_RATE_0=True\nSCAN_BAUD_RATE_1=True\n"
                            "SCAN_BAUD_RATE_2=False\nSCAN_BAUD_RATE_3=True\n"
                            "SCAN_BAUD_RATE_4=True\nPARITY_0=True\nPARITY_1=False\n"
                            "PARITY_2=True\nPARITY_3=False\nPARITY_4=True\n"));

        // Closing again does not unload again.
        w.close();
        QCOMPARE(f.endCalls, 1);

        // The next start reads what this one wrote, including the changed framing mark.
        WindowFixture next;
        // QFile::copy does not overwrite, which works because the second fixture has no settings
        // file yet. If the copy failed, the port would come back as the default 1 and the next
        // checks would fail.
        QFile::copy(f.SettingsFile(), next.SettingsFile());
        frmFirmwareUpdater& again = next.Create();
        again.Form_Load();
        QCOMPARE(again.Core().comport(), 4);
        QCOMPARE(again.Core().Address(), 17);
        QVERIFY(again.Controls().mnuSettingsCommunicationsModeModbus->isChecked());
        QVERIFY(again.Core().ScanAllAddress());
        // The file has a key for scanning all addresses but none for a specific one, so this value
        // has to follow from Scan_Address_All=True.
        QVERIFY(!again.Core().ScanSpecificAddress());
    }

    // The setters differ in side effects: SetAddress stores the number and leaves OkToScan alone,
    // while SetComport also sets it. The flag is cleared first so that both behaviours can be
    // seen.
    void publicProperties() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        w.Form_Load();
        w.Core().SetOkToScan(false);
        w.Core().SetAddress(9);
        QVERIFY(!w.Core().State().OkToScan);  // plain
        w.Core().SetComport(3);
        QCOMPARE(w.Core().comport(), 3);
        QVERIFY(w.Core().State().OkToScan);  // writing the port asks for a rescan
        w.Core().SetOkToScan(false);
        QVERIFY(!w.Core().State().OkToScan);

        // The three arrays get different patterns, so a setter that wrote to the wrong array would
        // be noticed. At index 3, for example, the protocol is true while rate and parity are
        // false; at index 4 the protocol is false and the other two are true.
        for (int i = 0; i < 5; ++i) {
            w.Core().SetScanProtocol(i, i == 3);
            w.Core().SetScanBaudRate(i, i % 2 == 0);
            w.Core().SetScanParity(i, i == 4);
            QCOMPARE(w.Core().ScanProtocol(i), i == 3);
            QCOMPARE(w.Core().ScanBaudRate(i), i % 2 == 0);
            QCOMPARE(w.Core().ScanParity(i), i == 4);
        }
        // A copy of the state, not a reference, so it can show that the failing calls below left
        // the arrays unchanged. Valid indexes are 0 to 4: 5 is just past the end, -1 just before
        // the start, and INT32_MAX is far outside.
        const AppState before = w.Core().State();
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, w.Core().SetScanBaudRate(5, false));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, w.Core().SetScanProtocol(-1, true));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, w.Core().SetScanParity(INT32_MAX, true));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)w.Core().ScanBaudRate(5));
        QVERIFY(w.Core().State().ScanBaudRate == before.ScanBaudRate);
        QVERIFY(w.Core().State().ScanProtocol == before.ScanProtocol);
        QVERIFY(w.Core().State().ScanParity == before.ScanParity);
    }

    // Follows the flag through real key events first and through the handlers second. The window
    // has to be exposed before a control can reliably take the focus.
    void ctrlKeyTracking() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget* focus = w.Controls().cbAddress;
        focus->setFocus();

        // Before start-up turns on key preview, the window does not see its controls' keys.
        QTest::keyPress(focus, Qt::Key_Control);
        QVERIFY(!w.Core().State().CtrlKeyDown);
        QTest::keyRelease(focus, Qt::Key_Control);

        w.Form_Load();
        QTest::keyPress(focus, Qt::Key_Control);
        QVERIFY(w.Core().State().CtrlKeyDown);
        QTest::keyClick(focus, Qt::Key_A);  // other keys change nothing
        QVERIFY(w.Core().State().CtrlKeyDown);
        QTest::keyRelease(focus, Qt::Key_Control);
        QVERIFY(!w.Core().State().CtrlKeyDown);
        // The same tracking must work from a second control, since key preview belongs to the
        // window and not to the address box. The key is left down on purpose: the handler checks
        // below start with the flag set.
        QTest::keyPress(w.Controls().lvStatus, Qt::Key_Control);
        QVERIFY(w.Core().State().CtrlKeyDown);

        // The handlers themselves: key code 17 only.
        w.Core().Form_KeyUp(16);
        QVERIFY(w.Core().State().CtrlKeyDown);
        w.Core().Form_KeyUp(kKeyCodeControl);
        QVERIFY(!w.Core().State().CtrlKeyDown);
        w.Core().Form_KeyDown(18);
        QVERIFY(!w.Core().State().CtrlKeyDown);
    }

    void controlsAsDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QRect>("twips");
        // The control name doubles as the row's tag, so a failure report names the control. The
        // four numbers are left, top, width and height in twips, not two corners.
        auto row = [](const char* name, const char* caption, const char* tip, QRect place) {
            QTest::newRow(name) << name << caption << tip << place;
        };
        row("lblFactoryInfo(0)", "COM Port", "", {60, 60, 1995, 375});
        row("lblCOMPort", "0", "Identifies the communication port.", {60, 420, 1995, 390});
        row("Label2", "Address", "", {60, 840, 1995, 375});
        row("cbAddress", "", "", {60, 1200, 1995, 390});
        row("lblFactoryInfo(2)", "Serial Number", "", {2100, 60, 1755, 375});
        row("lblSerialNo", "0", "Identifies the device's serial number.", {2100, 420, 1755, 390});
        row("lblAngleHeader(2)", "Angle", "", {2100, 840, 1755, 375});
        row("lblAngle(2)", "0", "Identifies the device current angle.", {2100, 1200, 1755, 390});
        row("lblFactoryInfo(1)", "Version", "", {3900, 60, 1515, 375});
        row("lblVersion", "0", "Identifies the device's firmware version.", {3900, 420, 1515, 390});
        row("lblAngleHeader(0)", "Temperature", "", {3900, 840, 3915, 375});
        row("lblTemperature", "0", "Identifies the temperature read by the device.",
            {3900, 1200, 3915, 390});
        row("lblFactoryInfo(5)", "Product", "", {5460, 60, 1515, 375});
        row("lblProductID", "1.00", "Identifies the product type that is set at the factory.",
            {5460, 420, 1515, 390});
        row("lblFactoryInfo(3)", "Device Type", "", {7020, 60, 1515, 375});
        row("lblDeviceType", "0", "Identifies the device type that is set at the factory.",
            {7020, 420, 1515, 390});
        row("lblFactoryInfo(6)", "Communication", "", {7860, 840, 2235, 375});
        row("lblCommunicationsMode", "0",
            "Identifies the communication mode: Modbus or Standard Q8.", {7860, 1200, 2235, 390});
        row("lblFactoryInfo(4)", "Cal. Status", "", {8580, 60, 1515, 375});
        row("lblCalibrationStatus", "0", "Identifies the calibration status code.",
            {8580, 420, 1515, 390});
        row("cmdScan", "Scan", "Scan for devices on NRVCAN bus.", {10170, 60, 1365, 405});
        row("cmdUpdateFirmware", "&Update  Firmware",
            "Click here to read the current calibration and configuration data, dowload new "
            "firmware, and restore calibration and configuration data. ",
            {10170, 480, 1365, 1125});
        // The list starts 60 twips left of the client area, which is -4 pixels at 96 dpi. The
        // resize rule later uses this negative left position as its margin.
        row("lvStatus", "", "", {-60, 1620, 11505, 7065});
    }
    void controlsAsDesigned() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, toolTip);
        QFETCH(QRect, twips);
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();  // not shown: the design places are untouched
        // Controls are found by object name, and elements of a control array carry their index in
        // it, as in "lblFactoryInfo(0)". Renaming an object would break this lookup even if the
        // window still looked right.
        const QWidget* control = w.findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, qPrintable(name));
        QCOMPARE(control->parentWidget(), w.Controls().clientArea);
        QString text;
        // Only labels and buttons have a caption to compare. For the address box and the activity
        // list the text stays empty, which matches the empty caption in their rows.
        if (const auto* label = qobject_cast<const QLabel*>(control)) text = label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            text = button->text();
        QCOMPARE(text, caption);
        QCOMPARE(control->toolTip(), toolTip);
        const TwipScale& s = w.Scale();
        // The position is relative to the client area, which the parent check above secures. The
        // expected pixels come from the window's own scale, so the test holds at other screen
        // resolutions.
        QCOMPARE(control->geometry(), s.Rect(twips.x(), twips.y(), twips.width(), twips.height()));
    }

    // An inch has 1440 twips, so pixels are twips times dpi divided by 1440, rounded to the
    // nearest whole number. 2000 twips at 96 dpi are 133.3 and give 133. The last case uses a
    // different dpi for each axis: the width 11505 * 144 / 1440 = 1150.5 becomes 1151, and the
    // height 7065 * 120 / 1440 = 588.75 becomes 589.
    void twipsFollowTheScreensDpi() {
        QCOMPARE(TwipScale(96, 96).X(1440), 96);
        QCOMPARE(TwipScale(96, 96).Y(2000), 133);
        QCOMPARE(TwipScale(96, 96).X(-60), -4);
        QCOMPARE(TwipScale(144, 120).Rect(60, 1620, 11505, 7065), QRect(6, 135, 1151, 589));
    }

    void coloursAndActivityList() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        const MainWindowControls& ui = w.Controls();
        const QColor tipColour = w.palette().color(QPalette::ToolTipBase);
        for (const QLabel* value : {ui.lblCOMPort, ui.lblSerialNo, ui.lblAngle[2], ui.lblVersion,
                                    ui.lblTemperature, ui.lblProductID, ui.lblDeviceType,
                                    ui.lblCommunicationsMode, ui.lblCalibrationStatus}) {
            // A label paints its Window colour only when autoFillBackground is on, so the palette
            // colour alone would not prove that the colour is seen.
            QVERIFY(value->autoFillBackground());
            QCOMPARE(value->palette().color(QPalette::Window), tipColour);
        }
        QVERIFY(ui.Label2->autoFillBackground());
        QCOMPARE(ui.Label2->palette().color(QPalette::Window), QColor(192, 255, 255));
        QVERIFY(!ui.lblFactoryInfo[0]->autoFillBackground());

        // The array elements that exist, and only those.
        QVERIFY(ui.lblAngleHeader[1] == nullptr && ui.lblAngle[0] == nullptr);

        QTreeView* list = ui.lvStatus;
        QCOMPARE(list->model()->columnCount(), 4);
        const QStringList headers{"Time Stamp", "Serial No.", "Description", "Repeated"};
        // Column widths in twips, in the order of the headers. The first is 2000 twips, or 133
        // pixels at 96 dpi.
        const std::array<int, 4> widths{2000, 1200, 6500, 1000};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), headers.at(c));
            QCOMPARE(list->columnWidth(c), w.Scale().X(widths[static_cast<std::size_t>(c)]));
        }
        // Extended selection lets the user mark several lines, which the Copy command and Select
        // All depend on.
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    }

    // Form_Load is not called, so this is the menu as built. That is why Modbus is expected to be
    // marked here, while a first start ends with Standard marked.
    void menuTree() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        const MainWindowControls& ui = w.Controls();
        QList<QAction*> bar = w.menuBar()->actions();
        QCOMPARE(bar.size(), 4);
        const QStringList barCaptions{"File", "Settings", "View", "Help"};
        for (int i = 0; i < 4; ++i) QCOMPARE(bar.at(i)->text(), barCaptions.at(i));

        // Gives one text per menu item in order, with "-" for a separator. Hidden items are
        // included, so Set Output Update Rate appears in the captions although it is checked as
        // not visible further down.
        auto captions = [](const QMenu* menu) {
            QStringList list;
            for (const QAction* item : menu->actions())
                list << (item->isSeparator() ? QStringLiteral("-") : item->text());
            return list;
        };
        // Update from File... joins the original items before the separator.
        QCOMPARE(captions(ui.mnuFile),
                 (QStringList{"&Clear Activity Log", "Save Activity Log To File...",
                              "Update from File...", "-", "Exit"}));
        // Offered while the update command is.
        QCOMPARE(ui.mnuFileUpdateFromFile->isEnabled(), ui.cmdUpdateFirmware->isEnabled());
        // The fast transfer's item comes after the original ones.
        QCOMPARE(captions(ui.mnuSettings),
                 (QStringList{"Configure Device", "Scan Options",
                              "Fast Firmware Transfer (fastest rate the line carries)"}));
        QVERIFY(ui.mnuSettingsFastTransfer->isCheckable());
        QVERIFY(!ui.mnuSettingsFastTransfer->isChecked());
        QCOMPARE(captions(ui.mnuSettingsConfigureDevice),
                 (QStringList{"Communications Mode", "&Baud Rate", "Set Address...",
                              "Set Output Update Rate"}));
        QCOMPARE(captions(ui.mnuSettingCommunicationsMode), (QStringList{"Modbus", "Standard"}));
        QCOMPARE(captions(ui.mnuSettingsBaudRate),
                 (QStringList{"115200", "57600", "38400", "19200", "9600"}));
        QCOMPARE(captions(ui.mnuView), (QStringList{"Activity Log", "Device Panel"}));
        QVERIFY(ui.mnuViewDevicePanel->isCheckable());
        QVERIFY(!ui.mnuViewDevicePanel->isChecked());
        // The items beside the original About come after it.
        QCOMPARE(captions(ui.mnuHelp),
                 (QStringList{"About", "Update Records...", "Version Details..."}));
        QCOMPARE(captions(ui.mnuListViewPopup), (QStringList{"Clear", "Copy", "Select All"}));
        QCOMPARE(ui.mnuListViewPopup->title(), QStringLiteral("ListViewPopup"));
        // The pop-up is built together with the menu bar's menus but must not show up on the bar.
        QVERIFY(!bar.contains(ui.mnuListViewPopup->menuAction()));

        // Design state: Modbus and Activity Log checked, Set Output Update Rate hidden.
        QVERIFY(ui.mnuSettingsCommunicationsModeModbus->isChecked());
        QVERIFY(!ui.mnuSettingsCommunicationsModeStandard->isChecked());
        QVERIFY(ui.mnuViewActivityLog->isChecked());
        QVERIFY(!ui.mnuSettingsSetOutputUpdateRate->isVisible());
        QVERIFY(ui.mnuSettingsConfigureDevice->menuAction()->isEnabled());
        QCOMPARE(w.findChild<QAction*>("mnuSettingsBaudRateSelect(3)"),
                 ui.mnuSettingsBaudRateSelect[3]);

        // Choosing a marked item leaves the mark to the program.
        ui.mnuSettingsCommunicationsModeStandard->trigger();
        QVERIFY(!ui.mnuSettingsCommunicationsModeStandard->isChecked());
        ui.mnuSettingsCommunicationsModeModbus->trigger();
        QVERIFY(ui.mnuSettingsCommunicationsModeModbus->isChecked());
        // A baud-rate item is marked by its command (no device: the rate is only noted).
        ui.mnuSettingsBaudRateSelect[2]->trigger();
        QCOMPARE(BaudMarks(w), (std::vector<bool>{false, false, true, false, false}));
    }

    // The Configure Device commands reach the core: the rate at once, the framings and the
    // address queued for the timer; Scan Options opens the dialog with the timer stopped.
    void configureDeviceCommands() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        const MainWindowControls& ui = w.Controls();
        // With no device the rate takes effect at once: the mark moves, the core holds code 4 for
        // 9600, and the status panel reports the port as closed.
        ui.mnuSettingsBaudRateSelect[4]->trigger();
        QCOMPARE(BaudMarks(w), (std::vector<bool>{false, false, false, false, true}));
        QCOMPARE(q8::test::BaudRateCodeOf(w.Core()), 4);
        QCOMPARE(ui.statusPanel2->text(), QStringLiteral("COM1 closed."));

        // Both commands only raise a pending flag, and the second does not cancel the first. The
        // Modbus mark therefore still shows the framing in use, not the one asked for last.
        ui.mnuSettingsCommunicationsModeModbus->trigger();
        ui.mnuSettingsCommunicationsModeStandard->trigger();
        QVERIFY(w.Core().State().PendingModbusSwitch);
        QVERIFY(w.Core().State().PendingStandardSwitch);
        QVERIFY(ui.mnuSettingsCommunicationsModeModbus->isChecked());  // not before it ran

        // The fixture's prompts answer the input box with this text, so no dialog waits for a
        // user. The answer has to be set before the command is triggered.
        f.prompts.inputAnswer = QStringLiteral("42");
        ui.mnuSettingsSetAddress->trigger();
        QCOMPARE(static_cast<int>(w.Core().State().NewAddress), 42);
        QVERIFY(w.Core().State().PendingAddressChange);
        // Queuing the framings and the address, like noting the rate, writes nothing to the
        // activity log.
        QVERIFY(LogLines(w).isEmpty());

        ui.mnuScanOptions->trigger();
        QVERIFY(w.ScanSettings() != nullptr);
        QVERIFY(w.ScanSettings()->isVisible());
        // While the dialog is open the core is paused and its timer is off, so no tick works with
        // scan settings that are being edited. Cancel has to undo both; if either stayed behind,
        // the refresh would not resume.
        QVERIFY(!w.Core().RefreshTimerEnabled());
        QVERIFY(w.Core().Paused());
        w.ScanSettings()->CancelButton_Click();
        QVERIFY(!w.Core().Paused());
        QVERIFY(w.Core().RefreshTimerEnabled());
    }

    // The window cannot be made so small that the Scan and Update buttons are cut; it carries
    // the program's icon.
    void minimumSizeAndIcon() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        w.show();
        // The request is far below the minimum, so the window must settle at its own smallest
        // size. Events are then processed so that the client area has its final size before it is
        // measured.
        w.resize(10, 10);
        QCoreApplication::processEvents();
        const MainWindowControls& ui = w.Controls();
        const QRect area = ui.clientArea->rect();
        // The buttons are children of the client area, so both rectangles use the same
        // coordinates. In the design the lowest button edge is at 480 + 1125 = 1605 twips and the
        // right edge at 10170 + 1365 = 11535, which is 107 and 769 pixels at 96 dpi.
        QVERIFY(area.contains(ui.cmdScan->geometry()));
        QVERIFY(area.contains(ui.cmdUpdateFirmware->geometry()));
        QVERIFY(!w.windowIcon().isNull());
        QVERIFY(w.windowIcon().availableSizes().contains(QSize(48, 48)));
    }

    void statusBar() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const MainWindowControls& ui = w.Controls();
        QCOMPARE(ui.StatusBar1->objectName(), QStringLiteral("StatusBar1"));
        QCOMPARE(ui.StatusBar1->height(), w.Scale().Y(420));
        QCOMPARE(ui.StatusBar1->geometry().bottom(), w.rect().bottom());  // along the bottom
        QCOMPARE(ui.statusPanel2->toolTip(),
                 QStringLiteral("COM port, Baud Rate, Parity, Data Bits, Stop Bit, Protocol"));
        // The client area is the design size with the status bar at its bottom.
        QCOMPARE(ui.clientArea->width(), w.Scale().X(11610));
        // The design height of 9195 twips includes the status bar but not the menu bar. The bar
        // takes 420 of it, so at 96 dpi the 613 pixels split into 585 for the client area and 28
        // for the bar.
        QCOMPARE(ui.clientArea->height() + ui.StatusBar1->height(), w.Scale().Y(9195));
    }

    void resizeLaysOutTheActivityList() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        // Only the resize's own log lines matter here: on a slow machine the refresh timer's
        // first tick (which finds no device libraries) came before the end of the test.
        w.Core().SetPaused(true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const TwipScale& s = w.Scale();
        QTreeView* list = w.Controls().lvStatus;
        QWidget* area = w.Controls().clientArea;

        // The left position is also the margin on the right and above the status bar.
        QCOMPARE(list->x(), s.X(-60));
        QCOMPARE(list->y(), s.Y(1620));
        // The left position is negative, so subtracting it twice widens the list beyond the client
        // area on both sides. At 96 dpi an area of 774 pixels gives 774 + 8 = 782, more than the
        // 767 of the design, because showing the window already applies the resize rule.
        QCOMPARE(list->width(), area->width() - 2 * s.X(-60));
        QCOMPARE(list->height(), area->height() - s.Y(1620) - s.X(-60));

        const QSize before = list->size();
        w.resize(w.width() + s.X(1000), w.height() + s.Y(500));
        // The resize may arrive later, so this check waits for it. Once the width is right the
        // same layout has run, and the height and position can be compared directly.
        QTRY_COMPARE(list->width(), before.width() + s.X(1000));
        QCOMPARE(list->height(), before.height() + s.Y(500));
        QCOMPARE(list->pos(), QPoint(s.X(-60), s.Y(1620)));

        // Asked to be shorter than the list's top area: the window stops at its minimum, which
        // keeps the buttons whole; the list follows the rule (a negative size would be
        // ignored, see resizeRule), without a message.
        const int chrome = w.height() - area->height();  // menu bar and status bar
        // Asks for a client area half as high as the list's top position, 54 pixels at 96 dpi.
        // That would cut through the buttons, so the window has to refuse and stop at its minimum
        // height.
        w.resize(w.width() - s.X(500), chrome + s.Y(1620) / 2);
        QTRY_COMPARE(w.height(), w.minimumHeight());
        QVERIFY(area->height() >= w.Controls().cmdUpdateFirmware->geometry().bottom());
        // The floor of 0 keeps the expected height from going negative when the minimum leaves no
        // room below the list's top.
        QCOMPARE(list->height(), std::max(0, area->height() - s.Y(1620) - s.X(-60)));
        QCOMPARE(list->pos(), QPoint(s.X(-60), s.Y(1620)));
        QVERIFY2(LogLines(w).isEmpty(), qPrintable(LogLines(w).join('\n')));
    }

    void resizeRule() {
        // Window 1000 px wide, status bar top at 600: the design left of -4 px is the margin.
        QCOMPARE(ActivityListGeometry(QRect(-4, 108, 10, 10), 1000, 600),
                 std::optional<QRect>(QRect(-4, 108, 1008, 496)));
        // The height would be 100 - 108 + 4 = -4, so there is no geometry to apply and the result
        // is empty.
        QCOMPARE(ActivityListGeometry(QRect(-4, 108, 10, 10), 1000, 100), std::nullopt);
        // The same for the width: a margin of 10 on both sides of a 15 pixel window leaves 15 - 20
        // = -5.
        QCOMPARE(ActivityListGeometry(QRect(10, 108, 10, 10), 15, 600), std::nullopt);
        // The boundary case: 104 - 108 + 4 = 0 is still accepted, so only a negative size is
        // refused, not an empty one.
        QCOMPARE(ActivityListGeometry(QRect(-4, 108, 10, 10), 0, 104),
                 std::optional<QRect>(QRect(-4, 108, 8, 0)));
    }

    void viewActivityLogTogglesTheWindowHeight() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QAction* item = w.Controls().mnuViewActivityLog;
        // The height of the title bar and borders. The command sets the outer height, while the
        // minimum height is that of the inner window, so the two need this difference to be
        // compared.
        const int frame = w.frameGeometry().height() - w.height();

        item->trigger();
        QVERIFY(!item->isChecked());
        // Hiding the log asks for an outer height of 2940 twips, 196 pixels at 96 dpi, but the
        // window's minimum wins when it is larger. Showing it again always asks for 10080 twips,
        // not for the height the user had before.
        QTRY_COMPARE(w.frameGeometry().height(),
                     std::max(w.Scale().Y(2940), w.minimumHeight() + frame));
        QCOMPARE(w.frameGeometry().height() - frame, w.height());

        item->trigger();
        QVERIFY(item->isChecked());
        QTRY_COMPARE(w.frameGeometry().height(), w.Scale().Y(10080));
        // The list follows through the resize rule.
        QCOMPARE(w.Controls().lvStatus->height(),
                 w.Controls().clientArea->height() - w.Scale().Y(1620) - w.Scale().X(-60));
    }

    // The activity list: the menu and the pop-up clear it, whatever is selected; the pop-up's
    // Clear is enabled only for a selection; Select All; Copy of the selected lines.
    void activityListCommands() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        // The list holds only the test's lines: no tick looks for a device (and logs that the
        // libraries are missing) while the window shows, however long that takes.
        w.Core().SetRefreshTimerEnabled(false);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const MainWindowControls& ui = w.Controls();
        QTreeView* list = ui.lvStatus;
        // The Rows flag extends the selection from column 0 to the whole line. selectedRows()
        // counts a line only when all its columns are selected, so selecting a single cell would
        // not do.
        const auto select = [list](int row) {
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        w.Core().LogActivity("A");
        w.Core().LogActivity("B");
        QCOMPARE(ui.statusPanel1->text(), QStringLiteral("B"));
        QCOMPARE(ui.statusPanel1->toolTip(), QStringLiteral("B"));
        QCOMPARE(list->model()->rowCount(), 2);

        QMenu* popup = ui.mnuListViewPopup;
        // Called directly first, with nothing selected. Whether Clear is offered depends on the
        // selection when the menu opens, so the pop-up is closed and opened again after a line is
        // selected.
        w.lvStatus_ContextMenu(QPoint(20, 20));
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(!ui.mnuListViewPopupClear->isEnabled());
        popup->hide();

        select(1);
        emit list->customContextMenuRequested(QPoint(20, 20));  // as a right click does
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(ui.mnuListViewPopupClear->isEnabled());
        popup->hide();

        ui.mnuListViewPopupSelectAll->trigger();
        QCOMPARE(list->selectionModel()->selectedRows().size(), 2);

        ui.mnuFileClearActivityLog->trigger();
        QCOMPARE(list->model()->rowCount(), 0);
        w.Core().LogActivity("C");
        select(0);
        // trigger() does nothing on a disabled item, and the pop-up is not reopened here, so Clear
        // must still be enabled from its last opening.
        ui.mnuListViewPopupClear->trigger();
        QCOMPARE(list->model()->rowCount(), 0);
    }

    // Start-up runs first because the copied text includes the serial number shown at the time of
    // logging. The lines start-up logged are then cleared, so the rows that follow have known
    // indexes.
    void copyPutsSelectedLinesOnTheClipboard() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        QTreeView* list = w.Controls().lvStatus;
        const auto select = [list](int row) {
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        QClipboard* clipboard = QGuiApplication::clipboard();
        w.Form_Load();  // the serial number shows "-"
        w.Core().mnuFileClearActivityLog_Click();
        w.Core().LogActivity("A");
        w.Core().LogActivity("B");
        // The repeated line does not add a row; it raises the Repeated column of the last one to
        // 1. The list therefore has two rows for three calls.
        w.Core().LogActivity("B");

        // Nothing selected: the clipboard is emptied.
        clipboard->setText("old");
        w.Controls().mnuListViewCopy->trigger();
        QCOMPARE(clipboard->text(), QString());

        // Selected from bottom to top on purpose: the copy must follow the order of the list, not
        // the order of selection.
        select(1);
        select(0);
        w.Controls().mnuListViewCopy->trigger();
        // Columns are separated by tabs and lines by CR LF, with no break after the last line. The
        // time stamp is empty here, so the text starts with a tab, and line A ends without a tab
        // because it has no repeat count.
        QCOMPARE(clipboard->text(), QStringLiteral("\t-\tA\r\n\t-\tB\t1"));
        QCOMPARE(list->model()->rowCount(), 2);  // copying logs nothing
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);

        // Makes the next copy fail with this text. The command must turn the failure into one log
        // entry holding both lines, and must still restore the mouse pointer, which a null
        // override cursor shows.
        f.prompts.clipboardFailure = QStringLiteral("The clipboard is not available.");
        w.Controls().mnuListViewCopy->trigger();
        QCOMPARE(LogLines(w).last(), QStringLiteral("Error trying to copy status items.\r\n"
                                                    "The clipboard is not available."));
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void fileDialogFilters() {
        // The input alternates description and pattern, separated by "|". Qt reads the pattern
        // from the brackets in the description, so the second half of each pair is dropped. The
        // two filters for *.log stay separate because their descriptions differ.
        QCOMPARE(QtNameFilters("All Files (*.*)|*.*|Text Files (*.log)|*.log|"
                               "Q8 Log Files (*.log)|*.log"),
                 (QStringList{"All Files (*.*)", "Text Files (*.log)", "Q8 Log Files (*.log)"}));
    }

    void aboutBox() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        w.Controls().mnuHelpAbout->trigger();
        // The fixture records message boxes instead of showing them, so the trigger returns at
        // once and the box can be examined as data.
        QCOMPARE(f.prompts.messages.size(), std::size_t{1});
        const auto& box = f.prompts.messages.front();
        QCOMPARE(box.caption, QStringLiteral("About Q8 Firmware Updater"));
        QCOMPARE(box.icon, MessageIcon::None);
        QVERIFY(box.text.startsWith(QStringLiteral("Version 1.12\r\n\r\nNorvane\r\n")));
        // Twelve breaks make thirteen lines. Adding or removing a line of the text means changing
        // this count too.
        QCOMPARE(box.text.count(QStringLiteral("\r\n")), 12);
        QVERIFY(LogLines(w).isEmpty());
    }

    // Help > Update Records lists the records file, a row a record, and counts the line that is
    // not one; a second trigger brings the same list to the front.
    void helpListsTheUpdateRecords() {
        WindowFixture f;
        UpdaterEnvironment environment = f.Environment();
        environment.recordsFile = f.folder.filePath(QStringLiteral("state/records.jsonl"));
        // Opened on the same path as the window's environment, so the test writes through the same
        // class that the program uses for its records.
        const RecordsFile file(environment.recordsFile);
        UpdateRecord done;
        done.time = QDateTime(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc());
        done.serial = 4711;
        done.versionBefore = QStringLiteral("1.10");
        done.versionAfter = QStringLiteral("1.12");
        done.outcome = RecordOutcome::Done;
        done.calibrationVerified = true;
        // The image is shown in a shortened form: DEFAULT becomes "built-in", and the table keeps
        // the first 12 of the 64 hash characters.
        done.image = RecordedImage{QStringLiteral("DEFAULT"),
                                   QStringLiteral("1.12"),
                                   QString(64, QLatin1Char('c')),
                                   QStringLiteral("fedcba9876543210"),
                                   true,
                                   false};
        // Starts as a full copy, so only the fields changed below differ. Changing the signer here
        // does not touch the first record.
        UpdateRecord failed = done;
        failed.image->signer = QStringLiteral("unsigned");
        failed.serial = 4712;
        failed.versionAfter.clear();
        failed.outcome = RecordOutcome::Failed;
        failed.failedStep = QStringLiteral("erase");
        failed.failedCommand = QStringLiteral("erase flash");
        failed.status = 5;
        // Append returns an error text, and an empty one means success.
        QVERIFY(file.Append(done).isEmpty());
        {
            // The inner block closes the file before the next record is appended; otherwise the
            // buffered line could reach the disk after that record. Standing between two good
            // records, it shows that reading goes on past a line it cannot use.
            QFile raw(file.Path());
            QVERIFY(raw.open(QIODevice::Append));
            raw.write("not a record\n");
        }
        QVERIFY(file.Append(failed).isEmpty());

        frmFirmwareUpdater& w = f.Create(environment);
        QCOMPARE(w.Core().RecordsFile(), file.Path());
        // The dialog does not exist until the menu item is first used.
        QVERIFY(w.Records() == nullptr);
        w.Controls().mnuHelpRecords->trigger();
        RecordsDialog* list = w.Records();
        QVERIFY(list != nullptr);
        QVERIFY(list->isVisible());
        QCOMPARE(list->windowTitle(), QStringLiteral("Update Records"));
        const QTableWidget& table = *list->tblRecords;
        QCOMPARE(table.rowCount(), 2);
        QCOMPARE(table.horizontalHeaderItem(3)->text(), QStringLiteral("Serial"));
        QCOMPARE(table.item(0, 3)->text(), QStringLiteral("4711"));
        QCOMPARE(table.item(0, 6)->text(), QStringLiteral("1.12"));
        QCOMPARE(table.item(0, 7)->text(), QStringLiteral("done"));
        QCOMPARE(table.item(1, 3)->text(), QStringLiteral("4712"));
        // The failed update has no version afterwards, and an empty version is shown as a dash
        // instead of a blank cell.
        QCOMPARE(table.item(1, 6)->text(), QStringLiteral("-"));
        QCOMPARE(table.item(1, 7)->text(),
                 QStringLiteral("failed at erase (erase flash, status 5)"));
        // The image and who signed it.
        QCOMPARE(table.item(0, 10)->text(),
                 QStringLiteral("built-in 1.12 sha256:cccccccccccc signed by fedcba9876543210"));
        QCOMPARE(table.item(1, 10)->text(),
                 QStringLiteral("built-in 1.12 sha256:cccccccccccc unsigned"));
        QVERIFY(!list->lblSkipped->isHidden());
        QVERIFY(list->lblSkipped->text().startsWith(QStringLiteral("1 line(s)")));

        w.Controls().mnuHelpRecords->trigger();
        // The same pointer proves that the second trigger reused the open dialog and did not build
        // another.
        QCOMPARE(w.Records(), list);
        // Nothing the window shows or logs changes with it; the About box stays where it was.
        QVERIFY(LogLines(w).isEmpty());
        QVERIFY(f.prompts.messages.empty());
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after
// the class because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(TestUpdaterWindow)
#include "tst_updater_window.moc"
