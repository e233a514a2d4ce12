// Start-up, shut-down and the Ctrl key.
#include <QtGlobal>

#include "core/durable_file.h"
#include "core/persisted_settings.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

// The values of the state and the link that the settings file holds.
StoredSettings StoredPartOf(const AppState& state, const LinkSettings& link) {
    StoredSettings stored;
    stored.comport = state.comport;
    stored.Address = link.address;
    stored.BaudRateCode = Code(link.baudRate);
    stored.ActiveProtocol = Code(link.framing);
    stored.Parity = Code(link.parity);
    stored.AutoScan = state.AutoScan;
    stored.ScanAllAddress = state.ScanAllAddress;
    stored.ScanProtocol = state.ScanProtocol;
    stored.ScanBaudRate = state.ScanBaudRate;
    stored.ScanParity = state.ScanParity;
    stored.LogPath = state.LogPath;
    stored.FastTransfer = state.FastTransfer;
    stored.DevicePanel = state.DevicePanel;
    stored.TrendMinutes = state.TrendMinutes;
    return stored;
}

// The link the stored values name. A code crosses as it is, also one that names no setting (a
// settings file may say Protocol=2): whatever refuses such a code (the check of a saved record,
// the baud-rate menu) still sees it, and it shows as the window's words show it.
LinkSettings StoredLink(const StoredSettings& stored) {
    return {stored.Address, static_cast<Framing>(stored.ActiveProtocol),
            static_cast<BaudRate>(stored.BaudRateCode), static_cast<Parity>(stored.Parity)};
}

// The stored values into the state; the specific-address option is the opposite of the stored
// all-addresses one.
void TakeStoredSettings(const StoredSettings& stored, AppState& state) {
    state.comport = stored.comport;
    state.AutoScan = stored.AutoScan;
    state.ScanAllAddress = stored.ScanAllAddress;
    state.ScanSpecificAddress = !stored.ScanAllAddress;
    state.ScanProtocol = stored.ScanProtocol;
    state.ScanBaudRate = stored.ScanBaudRate;
    state.ScanParity = stored.ScanParity;
    state.LogPath = stored.LogPath;
    state.FastTransfer = stored.FastTransfer;
    state.DevicePanel = stored.DevicePanel;
    state.TrendMinutes = stored.TrendMinutes;
}

}  // namespace

void UpdaterCore::Form_Load() {
    LoadSettings();
    ScanForDevice();
}

void UpdaterCore::LoadSettings() {
    SettingsNotes notes;
    settingsUnreadable_.clear();
    if (const auto failure = settings_.Load()) {
        // The file may only be out of reach for now (a network home, a disk error): what it
        // holds must not be replaced by the defaults when the program ends.
        settingsUnreadable_ = *failure;
        notes << QStringLiteral(
                     "The settings file %1 cannot be read (%2); the defaults are used, and the "
                     "file will not be written over while it cannot be read.")
                     .arg(settings_.FilePath(), *failure);
    }
    notes << settings_.UnreadableLines();
    // What an update killed in the middle of writing its journal left behind.
    RemoveStaleTemporaries(JournalFolder(), files_);
    StoredSettings stored;
    ReadLinkSettings(settings_, stored, notes);
    ReadLogPath(settings_, environment_.programFolder, stored);
    ReadScanOptions(settings_, stored, notes);
    ReadTransferOption(settings_, stored, notes);
    ReadPanelOptions(settings_, stored, notes);
    TakeStoredSettings(stored, state_);
    connection_.SetPort(state_.comport);
    connection_.SetLink(StoredLink(stored));
    OfferFastTransfer();

    ShowFramingMarks(stored.ActiveProtocol == 0, stored.ActiveProtocol == 1);
    ShowBaudRateMark(stored.BaudRateCode);

    for (const ValueLabel label :
         {ValueLabel::ProductID, ValueLabel::DeviceType, ValueLabel::SerialNo, ValueLabel::Version,
          ValueLabel::Angle, ValueLabel::Temperature}) {
        Show(label, QStringLiteral("-"));
    }
    state_.ProductShown = false;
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

    // Shut-down shows nothing: the program ends whatever happens here.
    SaveSettingsAtEnd();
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

void UpdaterCore::SaveSettingsAtEnd() {
    // A file that could not be read at start is read again first: if it still cannot be, it is
    // left as it is rather than replaced by what the defaults became.
    if (!settingsUnreadable_.isEmpty()) {
        if (const auto failure = settings_.Load()) {
            const QString note =
                QStringLiteral(
                    "The settings were not saved: the settings file %1 still cannot "
                    "be read (%2) and is left as it is.")
                    .arg(settings_.FilePath(), *failure);
            LogActivity(note);
            qWarning("%s", qUtf8Printable(note));
            return;
        }
        settingsUnreadable_.clear();
    }
    WriteSettings(StoredPartOf(state_, connection_.Link()), settings_);
    if (const auto failure = settings_.Save()) {
        const QString note =
            QStringLiteral("The settings were not saved to %1 (%2); the previous file is kept.")
                .arg(settings_.FilePath(), *failure);
        LogActivity(note);
        qWarning("%s", qUtf8Printable(note));
    }
}

void UpdaterCore::Form_KeyDown(int keyCode) {
    if (keyCode == kKeyCodeControl) state_.CtrlKeyDown = true;
}

void UpdaterCore::Form_KeyUp(int keyCode) {
    if (keyCode == kKeyCodeControl) state_.CtrlKeyDown = false;
}

}  // namespace q8
