// The updater's one window, frmFirmwareUpdater: the controls, their events bound to the
// operations of UpdaterCore, the resize rule, the About box and the dialogs. Everything the
// operations show reaches the controls through the UpdaterView this window implements.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "core/updater_core.h"
#include "core/updater_view.h"
#include "window/device_panel.h"
#include "window/main_window_controls.h"
#include "window/operator_prompts.h"
#include "window/records_dialog.h"
#include "window/scan_settings_dialog.h"
#include "window/twips.h"

namespace q8 {

// The key code the window's key handlers see for a Qt key: 17 for Ctrl, 0 for keys the window
// does not track.
int KeyCodeOf(int qtKey);

class frmFirmwareUpdater : public QMainWindow, private UpdaterView {
    Q_OBJECT

  public:
    // prompts: not owned; null for the real dialogs.
    explicit frmFirmwareUpdater(UpdaterEnvironment environment, OperatorPrompts* prompts = nullptr,
                                QWidget* parent = nullptr);
    ~frmFirmwareUpdater() override;

    // Start-up: the title, the settings and the controls that show them, key preview, and one
    // connection step, all before the window is first shown.
    void Form_Load();
    void Form_Resize();

    // Commands that only concern the window.
    void mnuFileExit_Click();
    void mnuViewActivityLog_Click();
    void mnuHelpAbout_Click();
    // View > Device Panel: the panel opened beside the form (the window grows by its width, so
    // the form keeps its size) or closed; remembered in the settings.
    void ShowDevicePanel(bool open);
    DevicePanel* Panel() const { return panel_; }
    // Opens the update records, or brings the open list to the front.
    void mnuHelpRecords_Click();
    RecordsDialog* Records() const { return records_; }
    // The lines of --version in a message box, the device libraries opened first when they
    // are not open yet.
    void mnuHelpVersionDetails_Click();
    // Opens the scan settings dialog (its timer stopped), or brings the open one to the front.
    void mnuScanOptions_Click();
    frmScanSettings* ScanSettings() const { return scanSettings_; }
    void mnuListViewCopy_Click();
    void mnuListViewPopupSelectAll_Click();
    // A right-button click on the activity list at pos (list viewport coordinates).
    void lvStatus_ContextMenu(const QPoint& pos);

    UpdaterCore& Core() { return core_; }
    const UpdaterCore& Core() const { return core_; }
    const MainWindowControls& Controls() const { return ui_; }
    const TwipScale& Scale() const { return scale_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // UpdaterView
    void ShowText(ValueLabel label, const QString& text) override;
    void ShowLastMessage(const QString& message) override;
    void ShowLogLine(int row, bool added) override;
    void ShowAddressList(const QStringList& entries) override;
    void ShowAddressEntry(int index) override;
    void ShowAddressText(const QString& text) override;
    void ShowCheckMark(MenuMark mark, bool checked) override;
    void EnableCommand(Command command, bool enabled) override;
    void ShowBusy(bool busy) override;
    void RepaintNow() override;
    void ProcessPendingMessages() override;
    void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) override;
    bool AskYesNo(const QString& caption, const QString& text, bool noIsDefault) override;
    std::optional<QString> SaveFileName(const FileDialogRequest& request) override;
    std::optional<QString> OpenFileName(const FileDialogRequest& request) override;
    std::optional<QString> InputText(const QString& title, const QString& prompt,
                                     const QString& preset) override;
    void ShowReading(const LiveReading& reading) override;
    void ShowDeviceDetails() override;

    void ConnectCommands();
    void BuildDevicePanel();
    void SetOuterHeight(int pixels);
    std::vector<int> SelectedLogRows() const;
    // Runs an operation from an event: a fault is logged and goes no further.
    template <typename Work>
    void Guarded(Work&& work);

    std::unique_ptr<OperatorPrompts> ownPrompts_;
    OperatorPrompts& prompts_;
    TwipScale scale_;
    UpdaterCore core_;
    MainWindowControls ui_;
    bool keyPreview_ = false;
    QPointer<frmScanSettings> scanSettings_;  // while it is open
    DevicePanel* panel_ = nullptr;            // a child of the window, hidden while closed
    int panelWidthAdded_ = 0;                 // what opening the panel added to the width
    QPointer<RecordsDialog> records_;         // while it is open
};

}  // namespace q8
