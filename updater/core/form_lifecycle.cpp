// Start-up, shut-down and the Ctrl key.
#include "core/persisted_settings.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::Form_Load() {
    LoadSettings();
    ScanForDevice();
}

void UpdaterCore::LoadSettings() {
    SettingsNotes notes;
    if (const auto failure = settings_.Load()) {
        notes << QStringLiteral("The settings file %1 cannot be read (%2); the defaults are used.")
                     .arg(settings_.FilePath(), *failure);
    }
    ReadLinkSettings(settings_, state_, notes);
    ReadLogPath(settings_, environment_.programFolder, state_);

    ShowFramingMarks(state_.ActiveProtocol == 0, state_.ActiveProtocol == 1);
    ShowBaudRateMark(state_.BaudRateCode);

    ReadScanOptions(settings_, state_, notes);

    for (const ValueLabel label :
         {ValueLabel::ProductID, ValueLabel::DeviceType, ValueLabel::SerialNo, ValueLabel::Version,
          ValueLabel::Angle, ValueLabel::Temperature}) {
        Show(label, QStringLiteral("-"));
    }
    Enable(Command::UpdateFirmware, false);

    // Reported once the labels say that no device is identified yet, so that the lines carry
    // the serial number column of every line before a device is found.
    for (const QString& note : notes) LogActivity(note);

    FillAddressList();
}

void UpdaterCore::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    refreshTimer_.stop();

    // Shut-down reports nothing: the program ends whatever happens here.
    WriteSettings(state_, settings_);
    settings_.Save();
    try {
        library_.Q8_CloseComm(state_.comport);
    } catch (const std::exception&) {
        // A missing library has no port open.
    }

    if (environment_.endProgram) {
        environment_.endProgram();
    } else {
        EndProgramNow(pump_);
    }
}

void UpdaterCore::Form_KeyDown(int keyCode) {
    if (keyCode == kKeyCodeControl) state_.CtrlKeyDown = true;
}

void UpdaterCore::Form_KeyUp(int keyCode) {
    if (keyCode == kKeyCodeControl) state_.CtrlKeyDown = false;
}

}  // namespace q8
