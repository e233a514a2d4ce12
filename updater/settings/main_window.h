// The updater's one window, frmFirmwareUpdater. It owns the program's state, its controls and
// the seams every operation works through: the device libraries, the activity log, the
// operator prompts and the settings store. Its operations are defined next to the subsystem
// they belong to (core/, discovery/, update/, settings/).
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <memory>

#include "core/activity_log.h"
#include "core/app_state.h"
#include "core/device_libraries.h"
#include "core/message_pump.h"
#include "core/operator_prompts.h"
#include "core/program_end.h"
#include "core/program_identity.h"
#include "core/settings_store.h"
#include "discovery/nested_ticks.h"
#include "settings/main_window_controls.h"
#include "settings/twips.h"

class QComboBox;

namespace q8 {

// Where the window finds its settings, its libraries and its operator; the program uses
// ForThisProgram(), tests give their own.
struct UpdaterEnvironment {
    QString settingsFile;
    QString programFolder;  // default folder for saving the activity log
    LibraryLocations libraries;
    OperatorPrompts* prompts = nullptr;  // not owned; null: real dialogs
    ProgramEndAction endProgram;         // empty: end the process (EndProgramNow)

    static UpdaterEnvironment ForThisProgram();
};

inline constexpr int kKeyCodeControl = 17;

// The key code the window's key handlers see for a Qt key: 17 for Ctrl, 0 for keys the window
// does not track.
int KeyCodeOf(int qtKey);

class frmFirmwareUpdater : public QMainWindow {
    Q_OBJECT

  public:
    explicit frmFirmwareUpdater(UpdaterEnvironment environment, QWidget* parent = nullptr);
    ~frmFirmwareUpdater() override;

    // Start-up and shut-down.
    void Form_Load();
    void Form_Unload();
    void Form_KeyDown(int keyCode);
    void Form_KeyUp(int keyCode);
    void Form_Resize();

    // Public properties (the scan settings dialog works through them). An index outside 0..4
    // of the scan option properties throws std::out_of_range and changes nothing.
    std::uint8_t comport() const { return state_.comport; }
    void SetComport(std::uint8_t value);  // also requests a rescan
    std::uint8_t Address() const { return state_.Address; }
    void SetAddress(std::uint8_t value) { state_.Address = value; }
    bool Paused() const { return state_.Paused; }
    void SetPaused(bool value) { state_.Paused = value; }
    bool AutoScan() const { return state_.AutoScan; }
    void SetAutoScan(bool value) { state_.AutoScan = value; }
    bool ScanAllAddress() const { return state_.ScanAllAddress; }
    void SetScanAllAddress(bool value) { state_.ScanAllAddress = value; }
    bool ScanSpecificAddress() const { return state_.ScanSpecificAddress; }
    void SetScanSpecificAddress(bool value) { state_.ScanSpecificAddress = value; }
    bool ScanProtocol(std::int32_t index) const;
    void SetScanProtocol(std::int32_t index, bool value);
    bool ScanBaudRate(std::int32_t index) const;
    void SetScanBaudRate(std::int32_t index, bool value);
    bool ScanParity(std::int32_t index) const;
    void SetScanParity(std::int32_t index, bool value);
    std::int32_t ActiveProtocol() const { return state_.ActiveProtocol; }
    void SetOkToScan(bool value) { state_.OkToScan = value; }
    bool IsConnected() const { return state_.IsConnected; }

    // The position of the first entry whose text equals text exactly; 0 when there is none.
    std::int16_t FindListBoxItemIndex(const QComboBox* list, const QString& text) const;

    // The address list.
    void FillAddressList();
    void cbAddress_Click();

    // The connection step: the stored settings first, then every combination the scan options
    // allow until a device answers.
    void ScanForDevice();
    // One probe: opens the port with the settings and reads the angles (two attempts).
    // KeepScanning tells whether the port could be opened.
    bool TestConnection(std::uint16_t port, std::uint8_t address, std::int32_t baudCode,
                        std::int32_t parity, std::int32_t protocol, bool& KeepScanning);
    void Reconnect();
    // The roll call: which devices answer at the connected settings.
    bool UpdateListOfDeviceAddresses();
    void ShowPortStatus();
    void cmdScan_Click();

    // The refresh timer's tick, the live readout and the link restore after an update.
    void RefreshTimer_Timer();
    void UpdateReadout(bool& ok);
    void RestoreCommSettings();

    // The connected device's identity (serial number, version, product, type).
    void ReadDeviceConfig();

    // Operations of the settings and update workflows that the refresh timer runs.
    void SwitchToModbusProtocol(std::int32_t baudCode);
    void SwitchToStandardProtocol();
    void ApplyNewAddress();
    void ChangeBaudRate(std::int32_t code);
    void ChangeParity(std::int32_t code);
    void RestoreDeviceConfig(bool& ok);
    void ReloadCalibrationTables(bool& ok);
    void PerformFirmwareUpdate();

    // Menu commands.
    void mnuFileClearActivityLog_Click();
    void mnuFileSaveActivityLog_Click();
    void mnuFileExit_Click();
    void mnuViewActivityLog_Click();
    void mnuHelpAbout_Click();
    void mnuListViewPopupClear_Click();
    void mnuListViewCopy_Click();
    void mnuListViewPopupSelectAll_Click();
    // A right-button click on the activity list at pos (list viewport coordinates).
    void lvStatus_ContextMenu(const QPoint& pos);

    void LogActivity(const QString& message) { log_.LogActivity(message); }

    // Lets the window process pending messages inside a long operation.
    void ProcessPendingMessages() { pump_.ProcessPendingMessages(); }

    AppState& State() { return state_; }
    const MainWindowControls& Controls() const { return ui_; }
    ActivityLog& Log() { return log_; }
    DeviceLibraries& Libraries() { return libraries_; }
    const ProgramIdentity& Identity() const { return identity_; }
    const TwipScale& Scale() const { return scale_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ConnectCommands();
    void SetOuterHeight(int pixels);
    void SelectAddressEntry(int index);
    // The settings of one probe of the connection step.
    struct LinkCandidate {
        std::uint16_t port = 0;
        std::uint8_t address = 0;
        std::int32_t baudCode = 0;
        std::int32_t parity = 0;
        std::int32_t protocol = 0;
    };
    void RunConnectionStep();
    void ScanPorts(LinkCandidate& candidate, bool& KeepScanning);
    bool IsStoredCombination(const LinkCandidate& candidate) const;
    void StoreFoundLink(const LinkCandidate& candidate);
    void ShowConnectionOutcome();
    void ReportScanFault(const QString& description);
    void FinishUpdate();
    // The caption of the baud-rate menu entry of a code; throws when there is no such entry.
    QString BaudRateMenuCaption(std::int32_t code) const;

    UpdaterEnvironment environment_;
    std::unique_ptr<OperatorPrompts> ownPrompts_;
    OperatorPrompts& prompts_;
    ProgramIdentity identity_;
    TwipScale scale_;
    AppState state_;
    MainWindowControls ui_;
    ActivityLog log_;
    SettingsStore settings_;
    DeviceLibraries libraries_;
    MessagePump pump_;
    NestedTicks ticks_;
    bool keyPreview_ = false;
    bool unloaded_ = false;
};

}  // namespace q8
