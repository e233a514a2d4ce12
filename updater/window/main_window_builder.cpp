#include "window/main_window_builder.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include "core/activity_log.h"
#include "core/code_texts.h"
#include "window/menu_marks.h"
#include "window/picture_button.h"

namespace q8 {

namespace {

// Filled by position, so the order of the fields matters. At 15 twips to the pixel, {60, 420,
// 1995, 390} is 4, 28, 133 and 26 pixels.
struct Place {
    int left, top, width, height;  // twips
};

// Makes children of one area and places them. It keeps a reference to the scale, so it must not
// outlive it; BuildMainWindowControls uses it as a local object.
class ControlFactory {
  public:
    ControlFactory(QWidget* area, const TwipScale& scale) : area_(area), scale_(scale) {}

    QLabel* Heading(const char* name, const char* caption, Place place) const {
        auto* label = new QLabel(QString::fromLatin1(caption), area_);
        Put(label, name, place);
        return label;
    }

    // Value labels share the tool-tip background so that they stand out from the headings.
    QLabel* Value(const char* name, const char* content, const char* toolTip, Place place) const {
        // The content is a placeholder that stays until the core sends a value through ShowText.
        auto* label = new QLabel(QString::fromLatin1(content), area_);
        label->setToolTip(QString::fromLatin1(toolTip));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A label does not paint its own background by default, so without this the colour set
        // below would not be seen.
        label->setAutoFillBackground(true);
        // palette() gives a copy, so the colours take effect only with setPalette. The text colour
        // changes along with the background to keep the two readable together under any desktop
        // theme.
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
        palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
        label->setPalette(palette);
        Put(label, name, place);
        return label;
    }

    // Object names keep the index in brackets, as in "lblFactoryInfo(0)", so that controls sharing
    // an array can be told apart by name.
    void Put(QWidget* widget, const char* name, Place place) const {
        widget->setObjectName(QString::fromLatin1(name));
        widget->setGeometry(scale_.Rect(place.left, place.top, place.width, place.height));
    }

  private:
    QWidget* area_;
    const TwipScale& scale_;
};

// The menu owns the action it returns. The caption is read as Latin-1, and an "&" in it marks the
// access key.
QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
    QAction* item = menu->addAction(QString::fromLatin1(caption));
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

QMenu* AddSubmenu(QMenu* parent, const char* name, const char* caption) {
    QMenu* menu = parent->addMenu(QString::fromLatin1(caption));
    menu->setObjectName(QString::fromLatin1(name));
    // The menu and the action that opens it carry the same name, so a search by name must also
    // give the type.
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

QMenu* AddBarMenu(QMenuBar* bar, const char* name, const char* caption) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(caption));
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

// Lays out two rows, each with headings above values: headings at 60 and 840, values at 420 and
// 1200. Columns are 45 twips apart: the first ends at 60 + 1995 = 2055 and the next begins at
// 2100. Both rows end at 10095, left of the buttons at 10170. A wider column means moving those to
// its right.
void BuildLabelsAndButtons(MainWindowControls& c, const ControlFactory& f, QWidget* area) {
    c.lblFactoryInfo[0] = f.Heading("lblFactoryInfo(0)", "COM Port", {60, 60, 1995, 375});
    c.lblCOMPort =
        f.Value("lblCOMPort", "0", "Identifies the communication port.", {60, 420, 1995, 390});
    c.Label2 = f.Heading("Label2", "Address", {60, 840, 1995, 375});
    // Needed for the cyan to show; the other headings keep the window's background.
    c.Label2->setAutoFillBackground(true);
    QPalette cyan = c.Label2->palette();
    cyan.setColor(QPalette::Window, QColor(192, 255, 255));
    c.Label2->setPalette(cyan);

    c.cbAddress = new QComboBox(area);
    c.cbAddress->setEditable(true);
    // Typed text is not added to the list when Enter is pressed, so the entries stay as
    // ShowAddressList set them.
    c.cbAddress->setInsertPolicy(QComboBox::NoInsert);
    c.cbAddress->setMaxVisibleItems(20);
    f.Put(c.cbAddress, "cbAddress", {60, 1200, 1995, 390});

    // The array indexes do not follow the order on the screen: this second column is 2, and the
    // third is 1.
    c.lblFactoryInfo[2] = f.Heading("lblFactoryInfo(2)", "Serial Number", {2100, 60, 1755, 375});
    c.lblSerialNo = f.Value("lblSerialNo", "0", "Identifies the device's serial number.",
                            {2100, 420, 1755, 390});
    c.lblAngleHeader[2] = f.Heading("lblAngleHeader(2)", "Angle", {2100, 840, 1755, 375});
    c.lblAngle[2] = f.Value("lblAngle(2)", "0", "Identifies the device current angle.",
                            {2100, 1200, 1755, 390});
    c.lblFactoryInfo[1] = f.Heading("lblFactoryInfo(1)", "Version", {3900, 60, 1515, 375});
    c.lblVersion = f.Value("lblVersion", "0", "Identifies the device's firmware version.",
                           {3900, 420, 1515, 390});
    // The temperature's heading sits in slot 0 of the angle headers, so that array is not all
    // about angles.
    c.lblAngleHeader[0] = f.Heading("lblAngleHeader(0)", "Temperature", {3900, 840, 3915, 375});
    c.lblTemperature =
        f.Value("lblTemperature", "0", "Identifies the temperature read by the device.",
                {3900, 1200, 3915, 390});
    c.lblFactoryInfo[5] = f.Heading("lblFactoryInfo(5)", "Product", {5460, 60, 1515, 375});
    c.lblProductID =
        f.Value("lblProductID", "1.00", "Identifies the product type that is set at the factory.",
                {5460, 420, 1515, 390});
    c.lblFactoryInfo[3] = f.Heading("lblFactoryInfo(3)", "Device Type", {7020, 60, 1515, 375});
    c.lblDeviceType =
        f.Value("lblDeviceType", "0", "Identifies the device type that is set at the factory.",
                {7020, 420, 1515, 390});
    c.lblFactoryInfo[6] = f.Heading("lblFactoryInfo(6)", "Communication", {7860, 840, 2235, 375});
    c.lblCommunicationsMode = f.Value("lblCommunicationsMode", "0",
                                      "Identifies the communication mode: Modbus or Standard Q8.",
                                      {7860, 1200, 2235, 390});
    c.lblFactoryInfo[4] = f.Heading("lblFactoryInfo(4)", "Cal. Status", {8580, 60, 1515, 375});
    c.lblCalibrationStatus =
        f.Value("lblCalibrationStatus", "0", "Identifies the calibration status code.",
                {8580, 420, 1515, 390});

    auto* scan = new QToolButton(area);
    scan->setText(QStringLiteral("Scan"));
    scan->setToolTip(QStringLiteral("Scan for devices on NRVCAN bus."));
    // Ends at 465, which leaves 15 twips above the update button.
    f.Put(scan, "cmdScan", {10170, 60, 1365, 405});
    c.cmdScan = scan;

    auto* update = new PictureButton(area);
    update->setText(QStringLiteral("&Update  Firmware"));
    update->setToolTip(
        QStringLiteral("Click here to read the current calibration and configuration data, "
                       "dowload new firmware, and restore calibration and configuration data. "));
    // The arrow comes from the current style, so it matches the platform and needs no resource
    // file.
    update->setIcon(update->style()->standardIcon(QStyle::SP_ArrowDown));
    update->setIconSize(QSize(32, 32));
    // The right edge, 11535, and the lower edge, 1605, are the basis of the window's minimum size
    // in main_window.cpp.
    f.Put(update, "cmdUpdateFirmware", {10170, 480, 1365, 1125});
    c.cmdUpdateFirmware = update;
}

void BuildActivityList(MainWindowControls& c, const ControlFactory& f, QWidget* area,
                       const TwipScale& scale, QAbstractItemModel& activityLog) {
    c.lvStatus = new QTreeView(area);
    c.lvStatus->setModel(&activityLog);  // its header gives the column captions
    // The widths can be set only after the model, because without one the header has no columns.
    // Together they take 10700 of the list's 11505 twips.
    c.lvStatus->setColumnWidth(ActivityLog::TimeStamp, scale.X(2000));
    c.lvStatus->setColumnWidth(ActivityLog::SerialNo, scale.X(1200));
    c.lvStatus->setColumnWidth(ActivityLog::Description, scale.X(6500));
    c.lvStatus->setColumnWidth(ActivityLog::Repeated, scale.X(1000));
    c.lvStatus->setRootIsDecorated(false);
    // Lets the view measure one row instead of all of them, which holds only while every row has
    // the same height.
    c.lvStatus->setUniformRowHeights(true);
    c.lvStatus->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // SelectedLogRows relies on this: selectedRows() reports a row only when all its columns are
    // selected.
    c.lvStatus->setSelectionBehavior(QAbstractItemView::SelectRows);
    c.lvStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c.lvStatus->setItemsExpandable(false);
    // Makes the view emit customContextMenuRequested, which the window answers with the pop-up
    // menu.
    c.lvStatus->setContextMenuPolicy(Qt::CustomContextMenu);
    // Keeps the last column at its own width instead of stretching it to the edge.
    c.lvStatus->header()->setStretchLastSection(false);
    // The left edge lies 60 twips outside the client area. ActivityListGeometry reads it back as
    // the margin, so on resizing the list also overhangs the right side and the bottom. The top at
    // 1620 clears the update button by 15.
    f.Put(c.lvStatus, "lvStatus", {-60, 1620, 11505, 7065});
}

void BuildStatusBar(MainWindowControls& c, QMainWindow& window, const TwipScale& scale) {
    c.StatusBar1 = window.statusBar();
    c.StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // The same constant enters the window's minimum height, so the two stay in step.
    c.StatusBar1->setFixedHeight(scale.Y(kStatusBarHeightTwips));
    c.statusPanel1 = new QLabel(c.StatusBar1);
    c.statusPanel1->setObjectName(QStringLiteral("StatusBar1.Panel(1)"));
    c.statusPanel2 = new QLabel(c.StatusBar1);
    c.statusPanel2->setObjectName(QStringLiteral("StatusBar1.Panel(2)"));
    c.statusPanel2->setToolTip(
        QStringLiteral("COM port, Baud Rate, Parity, Data Bits, Stop Bit, Protocol"));
    // The stretch of 1 gives the first panel all the spare width. The second is added as
    // permanent, which puts it at the right, where temporary messages do not cover it.
    c.StatusBar1->addWidget(c.statusPanel1, 1);
    c.StatusBar1->addPermanentWidget(c.statusPanel2);
}

void BuildMenus(MainWindowControls& c, QMainWindow& window) {
    QMenuBar* bar = window.menuBar();

    c.mnuFile = AddBarMenu(bar, "mnuFile", "File");
    c.mnuFileClearActivityLog =
        AddItem(c.mnuFile, "mnuFileClearActivityLog", "&Clear Activity Log");
    c.mnuFileSaveActivityLog =
        AddItem(c.mnuFile, "mnuFileSaveActivityLog", "Save Activity Log To File...");
    c.mnuFileUpdateFromFile = AddItem(c.mnuFile, "mnuFileUpdateFromFile", "Update from File...");
    c.mufileSep1 = c.mnuFile->addSeparator();
    c.mufileSep1->setObjectName(QStringLiteral("mufileSep1"));
    c.mnuFileExit = AddItem(c.mnuFile, "mnuFileExit", "Exit");

    c.mnuSettings = AddBarMenu(bar, "mnuSettings", "Settings");
    c.mnuSettingsConfigureDevice =
        AddSubmenu(c.mnuSettings, "mnuSettingsConfigureDevice", "Configure Device");
    c.mnuSettingCommunicationsMode = AddSubmenu(
        c.mnuSettingsConfigureDevice, "mnuSettingCommunicationsMode", "Communications Mode");
    c.mnuSettingsCommunicationsModeModbus =
        AddItem(c.mnuSettingCommunicationsMode, "mnuSettingsCommunicationsModeModbus", "Modbus");
    c.mnuSettingsCommunicationsModeStandard = AddItem(
        c.mnuSettingCommunicationsMode, "mnuSettingsCommunicationsModeStandard", "Standard");
    MarkUnderProgramControl(c.mnuSettingsCommunicationsModeModbus, true);
    MarkUnderProgramControl(c.mnuSettingsCommunicationsModeStandard, false);

    c.mnuSettingsBaudRate =
        AddSubmenu(c.mnuSettingsConfigureDevice, "mnuSettingsBaudRate", "&Baud Rate");
    for (int code = 0; code < kBaudRateCodeCount; ++code) {
        const QByteArray name = "mnuSettingsBaudRateSelect(" + QByteArray::number(code) + ")";
        QAction* item = AddItem(c.mnuSettingsBaudRate, name.constData(),
                                BaudRateCaption(code).toLatin1().constData());
        MarkUnderProgramControl(item, false);
        c.mnuSettingsBaudRateSelect[static_cast<std::size_t>(code)] = item;
    }
    c.mnuSettingsSetAddress =
        AddItem(c.mnuSettingsConfigureDevice, "mnuSettingsSetAddress", "Set Address...");
    c.mnuSettingsSetOutputUpdateRate = AddItem(
        c.mnuSettingsConfigureDevice, "mnuSettingsSetOutputUpdateRate", "Set Output Update Rate");
    c.mnuSettingsSetOutputUpdateRate->setVisible(false);
    c.mnuScanOptions = AddItem(c.mnuSettings, "mnuScanOptions", "Scan Options");
    // Added after the original items, so that their layout and texts stay as they were.
    c.mnuSettingsFastTransfer = AddItem(c.mnuSettings, "mnuSettingsFastTransfer",
                                        "Fast Firmware Transfer (fastest rate the line carries)");
    c.mnuSettingsFastTransfer->setCheckable(true);

    c.mnuView = AddBarMenu(bar, "mnuView", "View");
    c.mnuViewActivityLog = AddItem(c.mnuView, "mnuViewActivityLog", "Activity Log");
    MarkUnderProgramControl(c.mnuViewActivityLog, true);
    c.mnuViewDevicePanel = AddItem(c.mnuView, "mnuViewDevicePanel", "Device Panel");
    c.mnuViewDevicePanel->setCheckable(true);

    c.mnuHelp = AddBarMenu(bar, "mnuHelp", "Help");
    c.mnuHelpAbout = AddItem(c.mnuHelp, "mnuHelpAbout", "About");
    // After the original item.
    c.mnuHelpRecords = AddItem(c.mnuHelp, "mnuHelpRecords", "Update Records...");
    // What --version prints.
    c.mnuHelpVersionDetails = AddItem(c.mnuHelp, "mnuHelpVersionDetails", "Version Details...");

    // The pop-up menu of the activity list is a menu of the window that the bar never shows.
    c.mnuListViewPopup = new QMenu(QStringLiteral("ListViewPopup"), &window);
    c.mnuListViewPopup->setObjectName(QStringLiteral("mnuListViewPopup"));
    c.mnuListViewPopupClear = AddItem(c.mnuListViewPopup, "mnuListViewPopupClear", "Clear");
    c.mnuListViewCopy = AddItem(c.mnuListViewPopup, "mnuListViewCopy", "Copy");
    c.mnuListViewPopupSelectAll =
        AddItem(c.mnuListViewPopup, "mnuListViewPopupSelectAll", "Select All");
}

}  // namespace

MainWindowControls BuildMainWindowControls(QMainWindow& window, const TwipScale& scale,
                                           QAbstractItemModel& activityLog) {
    MainWindowControls c;
    c.clientArea = new QWidget(&window);
    c.clientArea->setObjectName(QStringLiteral("clientArea"));
    // The window takes ownership and sizes the area to the space between menu bar and status bar.
    // The area has no layout, so its children stay where they were placed, and the list follows
    // only through Form_Resize.
    window.setCentralWidget(c.clientArea);

    const ControlFactory factory(c.clientArea, scale);
    BuildLabelsAndButtons(c, factory, c.clientArea);
    BuildActivityList(c, factory, c.clientArea, scale, activityLog);
    BuildStatusBar(c, window, scale);
    // The first call to menuBar() creates the bar, so its height can be measured once this
    // function has returned.
    BuildMenus(c, window);
    return c;
}

}  // namespace q8
