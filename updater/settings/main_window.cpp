/*
 * Builds the main window and routes its events to the handlers that do the work. The constructor
 * takes an environment, creates the controls, connects their signals and starts the refresh timer;
 * from then on timer ticks, menu commands, resizes and key presses reach member functions that
 * share state_. Scan options go through index-checked accessors, so a dialog can change them
 * without touching the arrays. Closing by menu or by title bar ends in closeEvent, which unloads
 * before the window goes.
 */
#include "settings/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <stdexcept>

#include "core/code_texts.h"
#include "settings/about_box.h"
#include "settings/activity_list_layout.h"
#include "settings/main_window_builder.h"

namespace q8 {

namespace {

// The accessors call this before casting the signed index to size_t. Without it, -1 would become a
// huge subscript and reach past the array instead of throwing.
void CheckScanOptionIndex(std::int32_t index) {
    if (!IsScanOptionIndex(index)) {
        throw std::out_of_range("scan option index " + std::to_string(index) + " is outside 0..4");
    }
}

// Returns null when the caller supplied prompts, because those stay owned by the caller. Otherwise
// the window owns the dialogs made here for its whole life.
std::unique_ptr<OperatorPrompts> RealPromptsUnless(OperatorPrompts* given) {
    if (given != nullptr) return nullptr;
    return std::make_unique<QtOperatorPrompts>();
}

}  // namespace

// Needs the application object to exist, since both paths come from it. prompts and endProgram
// keep their defaults, which select the real dialogs and the normal program end.
UpdaterEnvironment UpdaterEnvironment::ForThisProgram() {
    UpdaterEnvironment environment;
    // The store is named after the program's file name without its extension.
    const QString applicationName =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // completeBaseName drops only the last suffix, so a program called tool.v2.exe gives tool.v2.
    environment.settingsFile = SettingsFilePath(applicationName);
    environment.programFolder = QCoreApplication::applicationDirPath();
    environment.libraries = DeviceLibraries::NextToProgram();
    return environment;
}

int KeyCodeOf(int qtKey) {
    return qtKey == Qt::Key_Control ? kKeyCodeControl : 0;
}

// Members initialize in the order the header declares them, and several depend on earlier ones.
// The parameter is moved from at once, so later initializers read environment_. ui_ needs scale_,
// while log_ and ticks_ need the controls in ui_; reordering the declarations would hand them
// unbuilt members.
frmFirmwareUpdater::frmFirmwareUpdater(UpdaterEnvironment environment, QWidget* parent)
    : QMainWindow(parent),
      environment_(std::move(environment)),
      ownPrompts_(RealPromptsUnless(environment_.prompts)),
      prompts_(environment_.prompts != nullptr ? *environment_.prompts : *ownPrompts_),
      identity_(ThisProgram()),
      scale_(TwipScale::Of(*this)),
      ui_(BuildMainWindowControls(*this, scale_)),
      log_(ui_.lvStatus, ui_.statusPanel1, [this] { return ui_.lblSerialNo->text(); }),
      settings_(environment_.settingsFile),
      libraries_(environment_.libraries),
      ticks_(*ui_.RefreshTimer, [this] { RefreshTimer_Timer(); }) {
    setObjectName(QStringLiteral("frmFirmwareUpdater"));
    setWindowTitle(identity_.fileDescription);

    // Client area as designed, with the menu bar above it.
    resize(scale_.X(kClientWidthTwips),
           menuBar()->sizeHint().height() + scale_.Y(kClientHeightTwips));
    // Watching the client area rather than the window gives Form_Resize a size that already leaves
    // out the menu bar and status bar.
    ui_.clientArea->installEventFilter(this);
    ConnectCommands();
    // Long operations that let messages through also let the refresh timer tick.
    pump_.SetBetweenMessages([this] { ticks_.RunIfDue(); });

    // The timer runs from the moment the window exists.
    ui_.RefreshTimer->start();
}

// This body runs before the members are destroyed, so application events stop reaching eventFilter
// while ui_ still exists.
frmFirmwareUpdater::~frmFirmwareUpdater() {
    if (keyPreview_) qApp->removeEventFilter(this);
}

void frmFirmwareUpdater::ConnectCommands() {
    // The same handler is also given to ticks_, so it can run inside a long operation as well as
    // from the event loop.
    connect(ui_.RefreshTimer, &QTimer::timeout, this, [this] { RefreshTimer_Timer(); });
    // activated fires only when the user picks an entry; code that changes the selection must call
    // the handler itself.
    connect(ui_.cbAddress, &QComboBox::activated, this, [this] { cbAddress_Click(); });
    connect(ui_.cmdScan, &QAbstractButton::clicked, this, [this] { cmdScan_Click(); });
    // Qt emits this signal only while the list's context menu policy is Qt::CustomContextMenu.
    connect(ui_.lvStatus, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { lvStatus_ContextMenu(pos); });

    // The lambda drops the checked flag that triggered carries, as the handlers take no arguments.
    const auto on = [this](QAction* item, void (frmFirmwareUpdater::*handler)()) {
        connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(ui_.mnuFileClearActivityLog, &frmFirmwareUpdater::mnuFileClearActivityLog_Click);
    on(ui_.mnuFileSaveActivityLog, &frmFirmwareUpdater::mnuFileSaveActivityLog_Click);
    on(ui_.mnuFileExit, &frmFirmwareUpdater::mnuFileExit_Click);
    on(ui_.mnuViewActivityLog, &frmFirmwareUpdater::mnuViewActivityLog_Click);
    on(ui_.mnuHelpAbout, &frmFirmwareUpdater::mnuHelpAbout_Click);
    on(ui_.mnuListViewPopupClear, &frmFirmwareUpdater::mnuListViewPopupClear_Click);
    on(ui_.mnuListViewCopy, &frmFirmwareUpdater::mnuListViewCopy_Click);
    on(ui_.mnuListViewPopupSelectAll, &frmFirmwareUpdater::mnuListViewPopupSelectAll_Click);
}

void frmFirmwareUpdater::SetComport(std::uint8_t value) {
    state_.comport = value;
    state_.OkToScan = true;
}

bool frmFirmwareUpdater::ScanProtocol(std::int32_t index) const {
    CheckScanOptionIndex(index);
    return state_.ScanProtocol[static_cast<std::size_t>(index)];
}

void frmFirmwareUpdater::SetScanProtocol(std::int32_t index, bool value) {
    CheckScanOptionIndex(index);
    state_.ScanProtocol[static_cast<std::size_t>(index)] = value;
}

bool frmFirmwareUpdater::ScanBaudRate(std::int32_t index) const {
    CheckScanOptionIndex(index);
    return state_.ScanBaudRate[static_cast<std::size_t>(index)];
}

void frmFirmwareUpdater::SetScanBaudRate(std::int32_t index, bool value) {
    CheckScanOptionIndex(index);
    state_.ScanBaudRate[static_cast<std::size_t>(index)] = value;
}

bool frmFirmwareUpdater::ScanParity(std::int32_t index) const {
    CheckScanOptionIndex(index);
    return state_.ScanParity[static_cast<std::size_t>(index)];
}

void frmFirmwareUpdater::SetScanParity(std::int32_t index, bool value) {
    CheckScanOptionIndex(index);
    state_.ScanParity[static_cast<std::size_t>(index)] = value;
}

void frmFirmwareUpdater::Form_Resize() {
    // The status bar lies below the client area, so its top is the client area's height.
    const auto geometry = ActivityListGeometry(ui_.lvStatus->geometry(), ui_.clientArea->width(),
                                               ui_.clientArea->height());
    // Without a computed geometry the list stays where it is.
    if (geometry) ui_.lvStatus->setGeometry(*geometry);
}

void frmFirmwareUpdater::SetOuterHeight(int pixels) {
    // A maximized or full-screen window keeps its size.
    if (isMaximized() || isFullScreen()) return;
    // resize() sets the size without the frame, so the frame's share is subtracted first. With a
    // frame height of 640 and an inner height of 600, a request for 500 gives 460, unless the
    // minimum height is larger.
    const int frameExtra = frameGeometry().height() - geometry().height();
    resize(width(), std::max(minimumHeight(), pixels - frameExtra));
}

void frmFirmwareUpdater::mnuHelpAbout_Click() {
    prompts_.ShowMessage(this, AboutCaption(identity_), AboutText(identity_, ConfiguredMaker()),
                         MessageIcon::None);
}

void frmFirmwareUpdater::mnuFileExit_Click() {
    // close() sends a close event, so this command unloads the same way as the title bar button.
    close();
}

void frmFirmwareUpdater::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

// Serves two registrations: the one on the client area and, while keyPreview_ is set, the one on
// the application. A client area resize can therefore arrive twice. The new size is already in
// place when the event comes, and returning false lets the widget handle it too.
bool frmFirmwareUpdater::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_.clientArea && event->type() == QEvent::Resize) {
        Form_Resize();
        return false;
    }
    // Key preview: the window sees the keys of all its controls before they do.
    if (keyPreview_ && !unloaded_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        // An application filter also sees events for other windows and for objects that are not
        // widgets; both are skipped here. A key that a control ignores is offered to its parent,
        // so one press can call the handler more than once.
        if (widget != nullptr && widget->window() == this) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (event->type() == QEvent::KeyPress) {
                Form_KeyDown(KeyCodeOf(key->key()));
            } else {
                Form_KeyUp(KeyCodeOf(key->key()));
            }
        }
    }
    // The base class does not consume the key, so the focused control still receives it.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace q8
