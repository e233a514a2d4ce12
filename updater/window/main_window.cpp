#include "window/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeView>
#include <exception>

#include "core/code_texts.h"
#include "update/version_report.h"
#include "window/about_box.h"
#include "window/activity_list_layout.h"
#include "window/main_window_builder.h"
#include "window/menu_marks.h"

// The resources live in a static library: they are registered by hand.
static void RegisterProgramResources() {
    // The macro declares an external function, so it has to be expanded at global scope. Inside
    // namespace q8 the name would not be found at link time.
    Q_INIT_RESOURCE(q8firmwareupdater);
}

namespace q8 {

namespace {

// The Scan and Update Firmware buttons' right and bottom edges, with a margin.
constexpr int kMinimumClientWidthTwips = 10170 + 1365 + 60;
// 480 + 1125 puts the lower edge of cmdUpdateFirmware at 1605 twips, and the width above is worked
// out the same way: 10170 + 1365 = 11535, plus 60. The figures repeat the button positions in
// BuildLabelsAndButtons, so both places must change together.
constexpr int kMinimumClientHeightTwips = 480 + 1125 + 60 + kStatusBarHeightTwips;

// The resources must be registered before the files are added, or the paths under ":/" lead
// nowhere. Qt picks the better of the two sizes for each use.
QIcon ProgramIcon() {
    RegisterProgramResources();  // registering again changes nothing
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/q8firmwareupdater-48.png"));
    icon.addFile(QStringLiteral(":/icons/q8firmwareupdater-256.png"));
    return icon;
}

// Returns null when the caller supplied prompts, so that ownPrompts_ owns something only when the
// window made it.
std::unique_ptr<OperatorPrompts> RealPromptsUnless(OperatorPrompts* given) {
    if (given != nullptr) return nullptr;
    return std::make_unique<QtOperatorPrompts>();
}

}  // namespace

// Keys that map to 0 are still passed on to the core's key handlers; they are not filtered out
// here.
int KeyCodeOf(int qtKey) {
    return qtKey == Qt::Key_Control ? kKeyCodeControl : 0;
}

frmFirmwareUpdater::frmFirmwareUpdater(UpdaterEnvironment environment, OperatorPrompts* prompts,
                                       QWidget* parent)
    : QMainWindow(parent),
      ownPrompts_(RealPromptsUnless(prompts)),
      prompts_(prompts != nullptr ? *prompts : *ownPrompts_),
      scale_(TwipScale::Of(*this)),
      core_(std::move(environment), *this),
      ui_(BuildMainWindowControls(*this, scale_, core_.Log())) {
    setObjectName(QStringLiteral("frmFirmwareUpdater"));
    setWindowTitle(core_.Identity().fileDescription);

    // Client area as designed, with the menu bar above it.
    resize(scale_.X(kClientWidthTwips),
           menuBar()->sizeHint().height() + scale_.Y(kClientHeightTwips));
    ui_.clientArea->installEventFilter(this);
    setWindowIcon(ProgramIcon());
    // Small enough to hide the activity list, never so small that the buttons are cut.
    setMinimumSize(scale_.X(kMinimumClientWidthTwips),
                   menuBar()->sizeHint().height() + scale_.Y(kMinimumClientHeightTwips));
    ui_.mnuFileUpdateFromFile->setEnabled(ui_.cmdUpdateFirmware->isEnabled());
    BuildDevicePanel();
    ConnectCommands();
}

void frmFirmwareUpdater::BuildDevicePanel() {
    TrendChart::Prompts prompts;
    prompts.saveFileName = [this](const FileDialogRequest& request) {
        return prompts_.SaveFileName(this, request);
    };
    prompts.showFailure = [this](const QString& text) {
        prompts_.ShowMessage(this, core_.Identity().fileDescription, text,
                             MessageIcon::Exclamation);
    };
    panel_ = new DevicePanel(core_, ui_, std::move(prompts), this);
    addDockWidget(Qt::RightDockWidgetArea, panel_);
    panel_->hide();
    connect(panel_, &DevicePanel::closedByOperator, this,
            [this] { Guarded([this] { ui_.mnuViewDevicePanel->setChecked(false); }); });
}

void frmFirmwareUpdater::ShowDevicePanel(bool open) {
    core_.SetDevicePanel(open);
    if (open == panel_->isVisible()) return;
    const bool keepsForm = !panel_->isFloating() && !isMaximized() && !isFullScreen();
    if (!keepsForm) {
        panel_->setVisible(open);
        return;
    }
    if (open) {
        panelWidthAdded_ =
            panel_->sizeHint().width() +
            style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
        resize(width() + panelWidthAdded_, height());
        panel_->setVisible(true);
    } else {
        panel_->setVisible(false);
        resize(width() - panelWidthAdded_, height());
        panelWidthAdded_ = 0;
    }
}

frmFirmwareUpdater::~frmFirmwareUpdater() {
    // Set only once Form_Load has run. Without the removal, key events could still enter
    // eventFilter while the members are being destroyed.
    if (keyPreview_) qApp->removeEventFilter(this);
    // The controls outlive the core by a moment: they let go of it first.
    disconnect(ui_.cbAddress, nullptr, this, nullptr);
    // The model lives inside core_, which is destroyed right after this body, while the tree view
    // is a child widget and goes later, in the base class destructor.
    ui_.lvStatus->setModel(nullptr);
}

// Exceptions must not travel through Qt's event loop, so the handlers wrapped in this end here,
// with a line in the activity log.
template <typename Work>
void frmFirmwareUpdater::Guarded(Work&& work) {
    try {
        std::forward<Work>(work)();
    } catch (const std::exception& fault) {
        core_.LogActivity(QStringLiteral("Unexpected fault: ") + QString::fromUtf8(fault.what()));
    } catch (...) {
        core_.LogActivity(QStringLiteral("Unexpected fault."));
    }
}

void frmFirmwareUpdater::ConnectCommands() {
    connect(ui_.cbAddress, &QComboBox::activated, this,
            [this](int index) { Guarded([&] { core_.ChooseAddressEntry(index); }); });
    connect(ui_.cbAddress, &QComboBox::editTextChanged, this,
            [this](const QString& text) { core_.EditAddressText(text); });
    connect(ui_.cmdScan, &QAbstractButton::clicked, this,
            [this] { Guarded([&] { core_.cmdScan_Click(); }); });
    connect(ui_.cmdUpdateFirmware, &QAbstractButton::clicked, this,
            [this] { Guarded([&] { core_.cmdUpdateFirmware_Click(); }); });
    connect(ui_.lvStatus, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { Guarded([&] { lvStatus_ContextMenu(pos); }); });

    const auto on = [this](QAction* item, auto handler) {
        connect(item, &QAction::triggered, this, [this, handler] { Guarded(handler); });
    };
    on(ui_.mnuFileClearActivityLog, [this] { core_.mnuFileClearActivityLog_Click(); });
    on(ui_.mnuFileSaveActivityLog, [this] { core_.mnuFileSaveActivityLog_Click(); });
    on(ui_.mnuFileUpdateFromFile, [this] { core_.mnuFileUpdateFromFile_Click(); });
    on(ui_.mnuFileExit, [this] { mnuFileExit_Click(); });
    on(ui_.mnuSettingsCommunicationsModeModbus,
       [this] { core_.mnuSettingsCommunicationsModeModbus_Click(); });
    on(ui_.mnuSettingsCommunicationsModeStandard,
       [this] { core_.mnuSettingsCommunicationsModeStandard_Click(); });
    for (std::int32_t code = 0; code < kBaudRateCodeCount; ++code) {
        on(ui_.mnuSettingsBaudRateSelect.at(static_cast<std::size_t>(code)),
           [this, code] { core_.mnuSettingsBaudRateSelect_Click(code); });
    }
    on(ui_.mnuSettingsSetAddress, [this] { core_.mnuSettingsSetAddress_Click(); });
    on(ui_.mnuScanOptions, [this] { mnuScanOptions_Click(); });
    connect(ui_.mnuSettingsFastTransfer, &QAction::toggled, this,
            [this](bool checked) { Guarded([&] { core_.SetFastTransfer(checked); }); });
    on(ui_.mnuViewActivityLog, [this] { mnuViewActivityLog_Click(); });
    connect(ui_.mnuViewDevicePanel, &QAction::toggled, this,
            [this](bool checked) { Guarded([&] { ShowDevicePanel(checked); }); });
    on(ui_.mnuHelpAbout, [this] { mnuHelpAbout_Click(); });
    on(ui_.mnuHelpRecords, [this] { mnuHelpRecords_Click(); });
    on(ui_.mnuHelpVersionDetails, [this] { mnuHelpVersionDetails_Click(); });
    on(ui_.mnuListViewPopupClear, [this] { core_.mnuFileClearActivityLog_Click(); });
    on(ui_.mnuListViewCopy, [this] { mnuListViewCopy_Click(); });
    on(ui_.mnuListViewPopupSelectAll, [this] { mnuListViewPopupSelectAll_Click(); });
}

void frmFirmwareUpdater::Form_Load() {
    setWindowTitle(WindowTitle(core_.Identity()));
    core_.LoadSettings();
    ui_.mnuSettingsFastTransfer->setChecked(core_.FastTransfer());
    ui_.mnuViewDevicePanel->setChecked(core_.DevicePanel());
    panel_->Trend().SetMinutes(core_.TrendMinutes());
    if (!keyPreview_) {
        qApp->installEventFilter(this);
        keyPreview_ = true;
    }
    core_.ScanForDevice();
}

void frmFirmwareUpdater::Form_Resize() {
    // The status bar lies below the client area, so its top is the client area's height.
    const auto geometry = ActivityListGeometry(ui_.lvStatus->geometry(), ui_.clientArea->width(),
                                               ui_.clientArea->height());
    // The list's left and top are read from its geometry and written back unchanged, so repeated
    // resizing does not make it drift. Without a result the old geometry stays.
    if (geometry) ui_.lvStatus->setGeometry(*geometry);
}

void frmFirmwareUpdater::SetOuterHeight(int pixels) {
    // A maximized or full-screen window keeps its size.
    if (isMaximized() || isFullScreen()) return;
    // resize() counts without the window frame, while the wanted height includes it. With a frame
    // of 39 pixels, a request for 672 becomes 633, and the minimum height applies if that is
    // larger.
    const int frameExtra = frameGeometry().height() - geometry().height();
    resize(width(), std::max(minimumHeight(), pixels - frameExtra));
}

void frmFirmwareUpdater::mnuHelpAbout_Click() {
    prompts_.ShowMessage(this, AboutCaption(core_.Identity()),
                         AboutText(core_.Identity(), ConfiguredMaker()), MessageIcon::None);
}

void frmFirmwareUpdater::mnuHelpRecords_Click() {
    if (records_) {
        records_->raise();
        records_->activateWindow();
        return;
    }
    // Read afresh each time it opens; it goes when it closes (its owner is the window).
    records_ = std::make_unique<RecordsDialog>(core_.RecordsFile(), this).release();
    records_->setAttribute(Qt::WA_DeleteOnClose);
    records_->show();
}

void frmFirmwareUpdater::mnuHelpVersionDetails_Click() {
    const QStringList lines =
        VersionLines(QStringLiteral("Q8FirmwareUpdater"), core_.LoadLibraryFiles());
    prompts_.ShowMessage(this, QStringLiteral("Version Details"),
                         lines.join(QStringLiteral("\r\n")), MessageIcon::None);
}

void frmFirmwareUpdater::mnuScanOptions_Click() {
    // Done before the check below, so the timer also stops when the dialog is already open.
    core_.SetRefreshTimerEnabled(false);
    if (scanSettings_) {
        scanSettings_->raise();
        scanSettings_->activateWindow();
        return;
    }
    // Loaded afresh each time it opens; it goes when it closes.
    scanSettings_ = new frmScanSettings(core_, scale_, this);
    scanSettings_->setAttribute(Qt::WA_DeleteOnClose);
    scanSettings_->Form_Load();
    // Checked again because the dialog may have gone during Form_Load.
    if (scanSettings_) scanSettings_->show();
}

void frmFirmwareUpdater::mnuFileExit_Click() {
    close();
}

// Exit in the File menu calls close() and so passes the same check as the window's close button. A
// refused close leaves the window and the core as they were, apart from the logged line.
void frmFirmwareUpdater::closeEvent(QCloseEvent* event) {
    if (!core_.MayEnd()) {
        core_.LogActivity(QStringLiteral(
            "The program cannot end now: the device's flash is erased and the new firmware is "
            "being written. Close the window when the update has ended."));
        event->ignore();
        return;
    }
    // Guarded, so that a fault while unloading is logged and the window still closes.
    Guarded([this] { core_.Form_Unload(); });
    event->accept();
}

// Serves two filters: the one on the client area and, after Form_Load, the one on the application.
// A resize can then arrive twice, but the second pass computes the same rectangle. Events are
// watched and not consumed here.
bool frmFirmwareUpdater::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_.clientArea && event->type() == QEvent::Resize) {
        Form_Resize();
        return false;
    }
    // Key preview: the window sees the keys of all its controls before they do.
    if (keyPreview_ && !core_.Unloaded() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // The application's filter also sees other windows and objects that are not widgets.
        // Comparing window() keeps out keys typed in separate dialogs. A key that a control does
        // not accept moves on to its parent and passes here again, so one press can reach
        // Form_KeyDown more than once.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (widget != nullptr && widget->window() == this) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (event->type() == QEvent::KeyPress) {
                core_.Form_KeyDown(KeyCodeOf(key->key()));
            } else {
                core_.Form_KeyUp(KeyCodeOf(key->key()));
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// UpdaterView: the controls mirror what the operations show.

void frmFirmwareUpdater::ShowText(ValueLabel label, const QString& text) {
    // Stays null for a value without a case, and then nothing is shown.
    QLabel* target = nullptr;
    switch (label) {
        case ValueLabel::COMPort:
            target = ui_.lblCOMPort;
            break;
        case ValueLabel::SerialNo:
            target = ui_.lblSerialNo;
            break;
        case ValueLabel::Version:
            target = ui_.lblVersion;
            break;
        case ValueLabel::ProductID:
            target = ui_.lblProductID;
            break;
        case ValueLabel::DeviceType:
            target = ui_.lblDeviceType;
            break;
        case ValueLabel::CalibrationStatus:
            target = ui_.lblCalibrationStatus;
            break;
        case ValueLabel::CommunicationsMode:
            target = ui_.lblCommunicationsMode;
            break;
        case ValueLabel::Angle:
            // Slot 2 is the one the builder fills for the angle.
            target = ui_.lblAngle[2];
            break;
        case ValueLabel::Temperature:
            target = ui_.lblTemperature;
            break;
        case ValueLabel::StatusPanel1:
            target = ui_.statusPanel1;
            break;
        case ValueLabel::StatusPanel2:
            target = ui_.statusPanel2;
            break;
    }
    if (target != nullptr) target->setText(text);
}

// The tool tip repeats the message, so that one too long for the panel can still be read in full.
void frmFirmwareUpdater::ShowLastMessage(const QString& message) {
    ui_.statusPanel1->setText(message);
    ui_.statusPanel1->setToolTip(message);
}

// Only a new line scrolls the list; a change to an existing row leaves the user's position alone.
// repaint() draws at once, where update() would wait for the event loop that a running operation
// holds up.
void frmFirmwareUpdater::ShowLogLine(int row, bool added) {
    if (added) ui_.lvStatus->scrollTo(core_.Log().index(row, 0));
    ui_.lvStatus->viewport()->repaint();
}

void frmFirmwareUpdater::ShowAddressList(const QStringList& entries) {
    // Clearing and filling an editable combo box changes its text. Blocked until the method
    // returns, those changes do not come back to the core as if the user had typed them.
    const QSignalBlocker quiet(ui_.cbAddress);
    ui_.cbAddress->clear();
    ui_.cbAddress->addItems(entries);
}

void frmFirmwareUpdater::ShowAddressEntry(int index) {
    const QSignalBlocker quiet(ui_.cbAddress);
    ui_.cbAddress->setCurrentIndex(index);
}

void frmFirmwareUpdater::ShowAddressText(const QString& text) {
    const QSignalBlocker quiet(ui_.cbAddress);
    ui_.cbAddress->setEditText(text);
}

void frmFirmwareUpdater::ShowCheckMark(MenuMark mark, bool checked) {
    QAction* item = nullptr;
    switch (mark) {
        case MenuMark::CommunicationsModeModbus:
            item = ui_.mnuSettingsCommunicationsModeModbus;
            break;
        case MenuMark::CommunicationsModeStandard:
            item = ui_.mnuSettingsCommunicationsModeStandard;
            break;
        default:
            // The baud rate marks must follow each other in code order: the mark three after
            // BaudRate0 selects item 3. A mark outside the array makes at() throw.
            item = ui_.mnuSettingsBaudRateSelect.at(static_cast<std::size_t>(
                static_cast<int>(mark) - static_cast<int>(MenuMark::BaudRate0)));
            break;
    }
    SetMenuChecked(item, checked);
}

void frmFirmwareUpdater::EnableCommand(Command command, bool enabled) {
    switch (command) {
        case Command::UpdateFirmware:
            ui_.cmdUpdateFirmware->setEnabled(enabled);
            ui_.mnuFileUpdateFromFile->setEnabled(enabled);
            break;
        case Command::ConfigureDevice:
            ui_.mnuSettingsConfigureDevice->menuAction()->setEnabled(enabled);
            break;
        case Command::SaveActivityLog:
            ui_.mnuFileSaveActivityLog->setEnabled(enabled);
            break;
    }
}

// Override cursors form a stack, which BusyCursor uses too, so each call with true needs one with
// false.
void frmFirmwareUpdater::ShowBusy(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void frmFirmwareUpdater::RepaintNow() {
    repaint();
}

void frmFirmwareUpdater::ProcessPendingMessages() {
    // User input is handled as well, so a click or a close request can arrive in the middle of an
    // operation; closeEvent asks MayEnd for that reason.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void frmFirmwareUpdater::ShowMessage(const QString& caption, const QString& text,
                                     MessageIcon icon) {
    // This and the dialog calls below add the window as parent and hand the answer back unchanged.
    prompts_.ShowMessage(this, caption, text, icon);
}

bool frmFirmwareUpdater::AskYesNo(const QString& caption, const QString& text, bool noIsDefault) {
    return prompts_.AskYesNo(this, caption, text, noIsDefault);
}

std::optional<QString> frmFirmwareUpdater::SaveFileName(const FileDialogRequest& request) {
    return prompts_.SaveFileName(this, request);
}

std::optional<QString> frmFirmwareUpdater::OpenFileName(const FileDialogRequest& request) {
    return prompts_.OpenFileName(this, request);
}

std::optional<QString> frmFirmwareUpdater::InputText(const QString& title, const QString& prompt,
                                                     const QString& preset) {
    return prompts_.InputText(this, title, prompt, preset);
}

void frmFirmwareUpdater::ShowReading(const LiveReading& reading) {
    if (panel_ != nullptr) panel_->TakeReading(reading);
}

void frmFirmwareUpdater::ShowDeviceDetails() {
    if (panel_ != nullptr) panel_->ShowDevice();
}

}  // namespace q8
