#include "core/updater_core.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/activity_log_save.h"
#include "core/bound_device_library.h"
#include "core/default_log_folder.h"

namespace q8 {

namespace {

constexpr int kStartInterval = 100;

void CheckScanOptionIndex(std::int32_t index) {
    if (!IsScanOptionIndex(index)) {
        throw std::out_of_range("scan option index " + std::to_string(index) + " is outside 0..4");
    }
}

std::unique_ptr<DeviceLibraryApi> BoundLibraryUnless(const UpdaterEnvironment& environment) {
    if (environment.library != nullptr) return nullptr;
    return std::make_unique<BoundDeviceLibrary>(environment.libraries);
}

// The texts of the value labels as designed, before anything was shown.
std::array<QString, kValueLabelCount> DesignTexts() {
    std::array<QString, kValueLabelCount> texts;
    texts.fill(QStringLiteral("0"));
    texts[static_cast<std::size_t>(ValueLabel::ProductID)] = QStringLiteral("1.00");
    texts[static_cast<std::size_t>(ValueLabel::StatusPanel1)].clear();
    texts[static_cast<std::size_t>(ValueLabel::StatusPanel2)].clear();
    return texts;
}

}  // namespace

UpdaterEnvironment UpdaterEnvironment::ForThisProgram() {
    UpdaterEnvironment environment;
    // The store is named after the program's file name without its extension.
    const QString applicationName =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    environment.settingsFile = SettingsFilePath(applicationName);
    environment.programFolder =
        DefaultLogFolder(QCoreApplication::applicationDirPath(), QDir::homePath());
    environment.libraries = DeviceLibraries::NextToProgram();
    return environment;
}

UpdaterCore::UpdaterCore(UpdaterEnvironment environment, UpdaterView& view)
    : environment_(std::move(environment)),
      files_(environment_.files != nullptr ? *environment_.files : RealFileCalls()),
      view_(view),
      identity_(ThisProgram()),
      shown_(DesignTexts()),
      log_([this] { return Shown(ValueLabel::SerialNo); }),
      settings_(environment_.settingsFile, files_),
      ownLibrary_(BoundLibraryUnless(environment_)),
      library_(environment_.library != nullptr ? *environment_.library : *ownLibrary_),
      connection_(library_, [this](int milliseconds) { Wait(milliseconds); }),
      pump_([this] { view_.ProcessPendingMessages(); }),
      ticks_(refreshTimer_, [this] { RunTickGuarded(); }),
      procedureHost_(MakeProcedureHost()),
      procedure_(connection_, *procedureHost_,
                 {environment_.journalFolder, environment_.writeJournal, &files_}) {
    log_.SetOnLogged([this](int row, bool added, const QString& message) {
        if (added) {
            shown_[static_cast<std::size_t>(ValueLabel::StatusPanel1)] = message;
            view_.ShowLastMessage(message);
        }
        view_.ShowLogLine(row, added);
    });
    // Long operations that let messages through also let the refresh timer tick.
    pump_.SetBetweenMessages([this] { ticks_.RunIfDue(); });
    refreshTimer_.setInterval(kStartInterval);
    QObject::connect(&refreshTimer_, &QTimer::timeout, &refreshTimer_,
                     [this] { RunTickGuarded(); });
    refreshTimer_.start();
}

UpdaterCore::~UpdaterCore() {
    refreshTimer_.stop();
}

void UpdaterCore::RunTickGuarded() {
    // The tick runs from the event loop: nothing may escape it.
    try {
        RefreshTimer_Timer();
    } catch (const std::exception& fault) {
        LogActivity(QStringLiteral("Error in RefreshTimer_Timer: ") +
                    QString::fromUtf8(fault.what()));
    } catch (...) {
        LogActivity(QStringLiteral("Error in RefreshTimer_Timer: unknown fault"));
    }
}

void UpdaterCore::Wait(int milliseconds) {
    if (environment_.wait) {
        environment_.wait(milliseconds);
    } else {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
}

void UpdaterCore::SetRefreshTimerEnabled(bool enabled) {
    if (enabled) {
        refreshTimer_.start();
    } else {
        refreshTimer_.stop();
    }
}

void UpdaterCore::SetComport(std::uint8_t value) {
    state_.comport = value;
    connection_.SetPort(value);
    state_.OkToScan = true;
}

bool UpdaterCore::ScanProtocol(std::int32_t index) const {
    CheckScanOptionIndex(index);
    return state_.ScanProtocol[static_cast<std::size_t>(index)];
}

void UpdaterCore::SetScanProtocol(std::int32_t index, bool value) {
    CheckScanOptionIndex(index);
    state_.ScanProtocol[static_cast<std::size_t>(index)] = value;
}

bool UpdaterCore::ScanBaudRate(std::int32_t index) const {
    CheckScanOptionIndex(index);
    return state_.ScanBaudRate[static_cast<std::size_t>(index)];
}

void UpdaterCore::SetScanBaudRate(std::int32_t index, bool value) {
    CheckScanOptionIndex(index);
    state_.ScanBaudRate[static_cast<std::size_t>(index)] = value;
}

bool UpdaterCore::ScanParity(std::int32_t index) const {
    CheckScanOptionIndex(index);
    return state_.ScanParity[static_cast<std::size_t>(index)];
}

void UpdaterCore::SetScanParity(std::int32_t index, bool value) {
    CheckScanOptionIndex(index);
    state_.ScanParity[static_cast<std::size_t>(index)] = value;
}

const QString& UpdaterCore::Shown(ValueLabel label) const {
    return shown_[static_cast<std::size_t>(label)];
}

void UpdaterCore::Show(ValueLabel label, const QString& text) {
    shown_[static_cast<std::size_t>(label)] = text;
    view_.ShowText(label, text);
}

bool UpdaterCore::CommandEnabled(Command command) const {
    return enabled_[static_cast<std::size_t>(command)];
}

void UpdaterCore::Enable(Command command, bool enabled) {
    enabled_[static_cast<std::size_t>(command)] = enabled;
    view_.EnableCommand(command, enabled);
}

void UpdaterCore::ShowFramingMarks(bool standard, bool modbus) {
    state_.StandardModeChecked = standard;
    state_.ModbusModeChecked = modbus;
    view_.ShowCheckMark(MenuMark::CommunicationsModeStandard, standard);
    view_.ShowCheckMark(MenuMark::CommunicationsModeModbus, modbus);
}

void UpdaterCore::ShowBaudRateMark(std::int32_t code) {
    for (int i = 0; i < kScanOptionCount; ++i) {
        state_.BaudRateChecked[static_cast<std::size_t>(i)] = i == code;
        view_.ShowCheckMark(BaudRateMark(i), i == code);
    }
}

void UpdaterCore::mnuFileClearActivityLog_Click() {
    log_.Clear();
}

void UpdaterCore::mnuFileSaveActivityLog_Click() {
    if (const auto folder =
            SaveActivityLog(log_, view_, files_, identity_.fileDescription, state_.LogPath)) {
        state_.LogPath = *folder;
    }
}

}  // namespace q8
