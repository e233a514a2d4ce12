// Start-up, shut-down and the Ctrl key of the main window.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "core/persisted_settings.h"
#include "settings/main_window.h"
#include "settings/menu_marks.h"

namespace q8 {

namespace {

void LogNotes(ActivityLog& log, const SettingsNotes& notes) {
    for (const QString& note : notes) log.LogActivity(note);
}

}  // namespace

void frmFirmwareUpdater::Form_Load() {
    setWindowTitle(WindowTitle(identity_));

    if (const auto failure = settings_.Load()) {
        log_.LogActivity(QStringLiteral("The settings file %1 cannot be read (%2); the defaults "
                                        "are used.")
                             .arg(settings_.FilePath(), *failure));
    }
    SettingsNotes notes;
    ReadLinkSettings(settings_, state_, notes);
    ReadLogPath(settings_, environment_.programFolder, state_);

    ShowFramingMarks(ui_, state_.ActiveProtocol);
    ShowBaudRateMark(ui_, state_.BaudRateCode);

    ReadScanOptions(settings_, state_, notes);
    LogNotes(log_, notes);

    for (QLabel* label : {ui_.lblProductID, ui_.lblDeviceType, ui_.lblSerialNo, ui_.lblVersion,
                          ui_.lblAngle[2], ui_.lblTemperature}) {
        label->setText(QStringLiteral("-"));
    }
    ui_.cmdUpdateFirmware->setEnabled(false);

    FillAddressList();

    if (!keyPreview_) {
        qApp->installEventFilter(this);
        keyPreview_ = true;
    }

    ScanForDevice();
}

void frmFirmwareUpdater::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    ui_.RefreshTimer->stop();

    // Shut-down reports nothing: the program ends whatever happens here.
    WriteSettings(state_, settings_);
    settings_.Save();
    try {
        libraries_.Call(Q8UserApi::Q8_CloseComm, state_.comport);
    } catch (const std::exception&) {
        // A missing library has no port open.
    }

    if (environment_.endProgram) {
        environment_.endProgram();
    } else {
        EndProgramNow(pump_);
    }
}

void frmFirmwareUpdater::Form_KeyDown(int keyCode) {
    if (keyCode == kKeyCodeControl) state_.CtrlKeyDown = true;
}

void frmFirmwareUpdater::Form_KeyUp(int keyCode) {
    if (keyCode == kKeyCodeControl) state_.CtrlKeyDown = false;
}

}  // namespace q8
