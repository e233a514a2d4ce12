// The main window's controls and menu items, by their names. Operations reach the window's
// labels, lists, buttons and menus through this record; the window owns every object in it.
#pragma once

#include <array>

class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QStatusBar;
class QTreeView;
class QWidget;

namespace q8 {

struct MainWindowControls {
    QWidget* clientArea = nullptr;  // the area above the status bar that holds the controls

    // Control arrays: only the indices the window has are set.
    std::array<QLabel*, 7> lblFactoryInfo{};
    std::array<QLabel*, 3> lblAngleHeader{};
    std::array<QLabel*, 3> lblAngle{};

    QLabel* Label2 = nullptr;
    QLabel* lblCOMPort = nullptr;
    QComboBox* cbAddress = nullptr;
    QLabel* lblSerialNo = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblTemperature = nullptr;
    QLabel* lblProductID = nullptr;
    QLabel* lblDeviceType = nullptr;
    QLabel* lblCommunicationsMode = nullptr;
    QLabel* lblCalibrationStatus = nullptr;
    QAbstractButton* cmdScan = nullptr;
    QAbstractButton* cmdUpdateFirmware = nullptr;
    QTreeView* lvStatus = nullptr;  // shows the activity log

    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusPanel1 = nullptr;  // the last new log message
    QLabel* statusPanel2 = nullptr;  // the connection state

    QMenu* mnuFile = nullptr;
    QAction* mnuFileClearActivityLog = nullptr;
    QAction* mnuFileSaveActivityLog = nullptr;
    // An addition: the update from an image file, as Ctrl+click on Update Firmware.
    QAction* mnuFileUpdateFromFile = nullptr;
    QAction* mufileSep1 = nullptr;
    QAction* mnuFileExit = nullptr;

    QMenu* mnuSettings = nullptr;
    QMenu* mnuSettingsConfigureDevice = nullptr;
    QMenu* mnuSettingCommunicationsMode = nullptr;
    QAction* mnuSettingsCommunicationsModeModbus = nullptr;
    QAction* mnuSettingsCommunicationsModeStandard = nullptr;
    QMenu* mnuSettingsBaudRate = nullptr;
    std::array<QAction*, 5> mnuSettingsBaudRateSelect{};  // index = baud-rate code
    QAction* mnuSettingsSetAddress = nullptr;
    QAction* mnuSettingsSetOutputUpdateRate = nullptr;
    // The last item of the Settings menu: the fast transfer of firmware updates (checked: on).
    QAction* mnuSettingsFastTransfer = nullptr;
    QAction* mnuScanOptions = nullptr;

    QMenu* mnuView = nullptr;
    QAction* mnuViewActivityLog = nullptr;
    QAction* mnuViewDevicePanel = nullptr;  // an addition: the device panel (checked: open)

    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpAbout = nullptr;
    QAction* mnuHelpRecords = nullptr;
    QAction* mnuHelpVersionDetails = nullptr;

    QMenu* mnuListViewPopup = nullptr;  // the activity list's pop-up menu, not in the menu bar
    QAction* mnuListViewPopupClear = nullptr;
    QAction* mnuListViewCopy = nullptr;
    QAction* mnuListViewPopupSelectAll = nullptr;
};

}  // namespace q8
