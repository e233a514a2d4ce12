/*
 * Builds the updater's core, wiring timer, log, connection, update procedure and view together,
 * and defines the operations that belong to no narrower subsystem. State is written here first and
 * then mirrored to the view, so a view that asks back sees the new value. Commands such as a
 * firmware update mostly set a pending flag that a later refresh tick acts on. Ticks arrive from
 * the timer's timeout or from between pumped messages, and both go through one guarded entry. The
 * update procedure reaches the core only through the nested host class, and its run record is
 * opened and closed around it.
 */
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
#include "device/device_identity.h"
#include "update/built_in_image.h"
#include "update/firmware_image_file.h"
#include "update/image_origin_text.h"

namespace q8 {

namespace {

// Milliseconds until the first tick, counted from the end of the constructor; the tick needs a
// running event loop or a message pump to arrive.
constexpr int kStartInterval = 100;

// Called before the index is cast to size_t, because the arrays are not range-checked themselves:
// -1 would turn into a huge position. Index 4 passes, while 5 throws before anything is read or
// changed.
void CheckScanOptionIndex(std::int32_t index) {
    if (!IsScanOptionIndex(index)) {
        throw std::out_of_range("scan option index " + std::to_string(index) + " is outside 0..4");
    }
}

// Null when the environment brings its own library, so nothing is bound then. The constructor
// relies on this pairing: library_ refers to the environment's library or, when there is none, to
// the object made here.
std::unique_ptr<BoundDeviceLibrary> BoundLibraryUnless(const UpdaterEnvironment& environment) {
    if (environment.library != nullptr) return nullptr;
    return std::make_unique<BoundDeviceLibrary>(environment.libraries);
}

// The texts of the value labels as designed, before anything was shown.
std::array<QString, kValueLabelCount> DesignTexts() {
    std::array<QString, kValueLabelCount> texts;
    // The fill has to come first, since the three labels below replace its "0" with their own
    // text.
    texts.fill(QStringLiteral("0"));
    texts[static_cast<std::size_t>(ValueLabel::ProductID)] = QStringLiteral("1.00");
    texts[static_cast<std::size_t>(ValueLabel::StatusPanel1)].clear();
    texts[static_cast<std::size_t>(ValueLabel::StatusPanel2)].clear();
    return texts;
}

}  // namespace

// Needs an existing QCoreApplication, which supplies the program's path. completeBaseName cuts at
// the last dot only, so "updater.v2.exe" gives "updater.v2". Fields not set here stay empty or
// null, which selects the real file calls, the libraries bound at run time and the default
// folders.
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

// Members are built in the order the header declares them, and several depend on earlier ones:
// library_ on ownLibrary_, connection_ on library_, procedure_ on the connection and the host.
// Keep that order when adding a member. The parameter is moved from at once, so later initialisers
// read environment_ instead. The lambdas only capture this and look at the members when they are
// called.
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
                 {environment_.journalFolder, environment_.writeJournal, &files_}),
      recorder_(environment_.recordsFile.isEmpty() ? DefaultRecordsFile()
                                                   : environment_.recordsFile) {
    // An added line also becomes the text of the first status panel. It is stored directly rather
    // than through Show, because the view has its own call for the last message. A line that was
    // not added only has its row refreshed.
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
    // The timer is its own context object, so the connection ends with it.
    QObject::connect(&refreshTimer_, &QTimer::timeout, &refreshTimer_,
                     [this] { RunTickGuarded(); });
    // Started last, when the log, the pump and the procedure that a tick may use are all in place.
    refreshTimer_.start();
}

// The timer stops first so that no tick starts during the teardown. The record is closed here in
// the body, while the procedure and the connection it reads from still exist.
UpdaterCore::~UpdaterCore() {
    refreshTimer_.stop();
    // An update whose second half never ran: the device did not come back before the end.
    recorder_.EndInterrupted(procedure_.Report(), connection_);
}

void UpdaterCore::BeginRecord(RecordCommand command, std::optional<std::int64_t> serial) {
    NoteRecordError(recorder_.Begin(command, connection_, procedure_.Report(), serial));
}

void UpdaterCore::EndRecordIfOver() {
    NoteRecordError(
        recorder_.EndIfOver(state_.PendingRestoreAfterUpdate, procedure_.Report(), connection_));
}

// A record that cannot be written costs only a log line; the update it describes goes on. An empty
// text means success.
void UpdaterCore::NoteRecordError(const QString& error) {
    if (!error.isEmpty()) LogActivity(QStringLiteral("Update record not written: ") + error);
}

DeviceLibraries::Files UpdaterCore::LoadLibraryFiles() {
    if (!ownLibrary_) return {};
    return ownLibrary_->Libraries().Load();
}

// Shared by the timer's timeout and the ticks run between pumped messages. A fault abandons the
// rest of that tick and is logged; the timer is not touched here.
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

// The milliseconds must not be negative, as the cast to unsigned long would make the sleep
// extremely long. No messages are processed meanwhile, so no tick runs during a wait.
void UpdaterCore::Wait(int milliseconds) {
    if (environment_.wait) {
        environment_.wait(milliseconds);
    } else {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
}

// Starting a timer that already runs restarts its current interval, so the next tick is a full
// interval away.
void UpdaterCore::SetRefreshTimerEnabled(bool enabled) {
    if (enabled) {
        refreshTimer_.start();
    } else {
        refreshTimer_.stop();
    }
}

// The port is kept both in the state and in the connection; setting it here keeps the two in step.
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

// Returns a reference to the stored text, not a copy: the next Show of the same label changes what
// the caller holds.
const QString& UpdaterCore::Shown(ValueLabel label) const {
    return shown_[static_cast<std::size_t>(label)];
}

// The text is stored before the view is told, so Shown already answers with it during the view's
// call.
void UpdaterCore::Show(ValueLabel label, const QString& text) {
    shown_[static_cast<std::size_t>(label)] = text;
    view_.ShowText(label, text);
}

bool UpdaterCore::CommandEnabled(Command command) const {
    return enabled_[static_cast<std::size_t>(command)];
}

// The command's value is used as the index into an array of three, so a new command needs a larger
// array.
void UpdaterCore::Enable(Command command, bool enabled) {
    enabled_[static_cast<std::size_t>(command)] = enabled;
    view_.EnableCommand(command, enabled);
}

// The two marks are independent: nothing here forces exactly one of them, so a caller may clear
// both.
void UpdaterCore::ShowFramingMarks(bool standard, bool modbus) {
    state_.StandardModeChecked = standard;
    state_.ModbusModeChecked = modbus;
    view_.ShowCheckMark(MenuMark::CommunicationsModeStandard, standard);
    view_.ShowCheckMark(MenuMark::CommunicationsModeModbus, modbus);
}

// Sets the mark of the given code and clears the others: code 2 leaves only the third entry
// checked. A code outside 0..4 matches no entry and clears them all.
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
    // Without a returned folder the one offered so far stays; otherwise the new one is offered
    // next time.
    if (const auto folder =
            SaveActivityLog(log_, view_, files_, identity_.fileDescription, state_.LogPath)) {
        state_.LogPath = *folder;
    }
}

// The core as the update procedure sees it: the log, and the view's part of the update and of the
// connection the core holds (the procedure works on that connection itself). The window's
// handlers of the update are thin adapters of the procedure (updater_core.h); the refresh timer
// runs its halves.
class UpdaterCore::ProcedureHost final : public UpdateHost {
  public:
    // Runs while the core is still being constructed, before procedure_ and recorder_ exist, so it
    // may only keep the reference.
    explicit ProcedureHost(UpdaterCore& core) : core_(core) {}

    void Log(const QString& line) override { core_.LogActivity(line); }
    void Wait(int milliseconds) override { core_.Wait(milliseconds); }

    void ShowBusy(bool busy) override { core_.view_.ShowBusy(busy); }
    bool BeginStep(UpdateStep step) override { return core_.view_.BeginUpdateStep(step); }
    void ShowTransferProgress(double fraction, double secondsLeft,
                              const QString& statusText) override {
        // An empty status text leaves the panel as it is. This panel also shows the latest log
        // message, so whichever comes later replaces the other.
        if (!statusText.isEmpty()) core_.Show(ValueLabel::StatusPanel1, statusText);
        core_.view_.ShowTransferProgress(fraction, secondsLeft);
        // Asks for an immediate repaint only while the transfer is unfinished; at 1.0 none is
        // requested.
        if (fraction < 1.0) core_.view_.RepaintNow();
    }
    void ShowSerialNumber(std::int32_t serialNumber) override {
        core_.Show(ValueLabel::SerialNo, QString::number(serialNumber));
    }
    void OfferUpdateCommand(bool anyDevice) override {
        // With anyDevice set, the connected device's type is not looked at; otherwise it must
        // equal the type this program supports.
        core_.Enable(Command::UpdateFirmware,
                     anyDevice || core_.connection_.Identity().deviceType ==
                                      SupportedDeviceType(core_.identity_));
    }

    void ShowLinkSettings() override {
        // Taken from the connection, not from the state's own baud-rate field, because the
        // procedure works on the connection directly.
        core_.ShowBaudRateMark(Code(core_.connection_.Link().baudRate));
        core_.ShowPortStatus();
    }
    void ShowLinkStep(const LinkStep& step) override { core_.ShowLinkStep(step); }
    void ShowAddress() override {
        const AppState& s = core_.state_;
        // The whole entry text is compared, so address 12 finds "12" but not "112". When the
        // address is not listed, or its entry is already shown, the selection is left alone.
        const qsizetype entry =
            s.AddressListEntries.indexOf(QString::number(core_.connection_.Address()));
        if (entry >= 0 && s.AddressListText != s.AddressListEntries.at(entry)) {
            core_.SelectAddressEntry(static_cast<int>(entry));
        }
    }
    void ShowDevice(bool identityRead) override { core_.ShowDeviceIdentity(identityRead); }

    bool ConfirmImage(const QString& question) override {
        return core_.view_.AskYesNo(core_.identity_.fileDescription, question, true);
    }
    void ShowImageRefused(const QString& text) override {
        core_.view_.ShowMessage(core_.identity_.fileDescription, text, MessageIcon::Exclamation);
    }
    void OfferRestore(const QString& journalPath) override {
        core_.NameWayBack(journalPath);
        // An earlier refusal is forgotten before the offer is made, so that it does not count
        // against this one.
        core_.declinedJournals_.removeAll(journalPath);
        core_.OfferJournalResume();
    }

    // The flag lives in the core's state, where EndRecordIfOver reads it to tell whether the run
    // is over.
    bool SecondHalfPending() const override { return core_.state_.PendingRestoreAfterUpdate; }
    void SetSecondHalfPending(bool pending) override {
        core_.state_.PendingRestoreAfterUpdate = pending;
    }

  private:
    UpdaterCore& core_;
};

// The constructor goes through this function because the host class is complete only from this
// point of the file on.
std::unique_ptr<UpdateHost> UpdaterCore::MakeProcedureHost() {
    return std::make_unique<ProcedureHost>(*this);
}

void UpdaterCore::PerformFirmwareUpdate() {
    // Switched off first, so that File > Update from File, which checks it, cannot request a
    // second update while this one lets messages through. The host's OfferUpdateCommand can switch
    // it on again.
    Enable(Command::UpdateFirmware, false);
    BeginRecord(RecordCommand::Update);
    // The trusted keys as they are now: a key put in its folder counts from the next update on.
    procedure_.RunFirstHalf(state_.FirmwareFileName, WindowImagePolicyWithTrustKeys());
    // With a second half still pending the record stays open; a later call ends it, or the
    // destructor does when that half never ran.
    EndRecordIfOver();
}

// The Update Firmware button: it only chooses the image and asks the refresh timer for the
// update. With Ctrl held, the operator picks an image file first.
namespace {

// Stands in FirmwareFileName in place of a path as long as no file has been chosen.
const QString kDefaultImage = QStringLiteral("DEFAULT");

}  // namespace

void UpdaterCore::cmdUpdateFirmware_Click() {
    state_.FirmwareFileName = kDefaultImage;
    if (!state_.CtrlKeyDown) {
        state_.PendingFirmwareUpdate = true;
        return;
    }
    // Cleared before the dialog opens, since the key's release may go to the dialog; a flag left
    // set would make the next plain click ask for a file again.
    state_.CtrlKeyDown = false;
    ChooseFirmwareFile();
}

void UpdaterCore::mnuFileUpdateFromFile_Click() {
    if (!CommandEnabled(Command::UpdateFirmware)) return;
    state_.FirmwareFileName = kDefaultImage;
    ChooseFirmwareFile();
}

// Every refusal ends in one log line and requests no update; only a file that passes all checks
// sets the pending flag. Callers put the default name in first, so a cancelled dialog logs "Update
// Firmware(): Cancel was selected. Filename = DEFAULT". A refused file's path stays in
// FirmwareFileName until the next choice resets it.
void UpdaterCore::ChooseFirmwareFile() {
    QString error;
    const FileDialogRequest request{QStringLiteral("Select Q8 Firmware File To Download"),
                                    QStringLiteral("firmware.bin"), QString(),
                                    QStringLiteral("Q8 Firmware Files (*.bin)|*.bin"), 1};
    const std::optional<QString> chosen = view_.OpenFileName(request);
    if (!chosen) {
        error = QStringLiteral("Cancel was selected");
    } else {
        // Made absolute because the file is used by a later tick, when the working directory could
        // differ.
        state_.FirmwareFileName = QFileInfo(*chosen).absoluteFilePath();
        const QFileInfo file(state_.FirmwareFileName);
        // A folder exists but is no file, so it is reported with the same text as a missing one.
        if (!file.exists() || !file.isFile()) {
            error = QStringLiteral("File not found");
        } else if (file.size() != static_cast<qint64>(kBuiltInFirmwareImageSize)) {
            // The transfer always sends a whole image: a short file would be padded with
            // whatever lies behind it, and a longer one is not an image of this device.
            error = QStringLiteral("The file is %1 bytes long; a firmware image is %2 bytes")
                        .arg(file.size())
                        .arg(kBuiltInFirmwareImageSize);
        }
    }
    if (!error.isEmpty()) {
        LogActivity(QStringLiteral("Update Firmware(): ") + error +
                    QStringLiteral(". Filename = ") + state_.FirmwareFileName);
        return;
    }
    SayImageOrigin(state_.FirmwareFileName);
    state_.PendingFirmwareUpdate = true;
}

// Who signed the chosen image; under a configured key the gate refuses it if no trusted key did.
void UpdaterCore::SayImageOrigin(const QString& path) {
    const FirmwareImageFile image = ReadFirmwareImage(path);
    if (image.outcome != FirmwareImageFile::Outcome::Read) return;  // the gate says why
    // Built afresh here, and again when the update starts, so keys changed in between can lead to
    // a different result there.
    const ImagePolicy policy = WindowImagePolicyWithTrustKeys();
    const ImageGateDecision decision = DecideImageGate(image, path, std::nullopt, policy);
    // Only the origin is taken from the decision. A refusal is not acted on here, and the update
    // is still requested afterwards.
    LogActivity(
        QStringLiteral("Update Firmware(): ") +
        ImageOriginSentence(ImageSubject(path), decision.origin, policy.trust.keys.Configured()));
}

// The fast transfer: the window's Settings menu sets it, the procedure takes it as a value.
void UpdaterCore::SetFastTransfer(bool on, std::int32_t fastestBaudCode) {
    state_.FastTransfer = on;
    state_.FastestTransferBaudCode = fastestBaudCode;
    OfferFastTransfer();
}

void UpdaterCore::OfferFastTransfer() {
    // Off is passed as nullopt and not as 0, because 0 is itself a valid rate code: on with code 0
    // hands over a 0, off hands over nothing.
    procedure_.SetFastTransfer(state_.FastTransfer
                                   ? std::optional<std::int32_t>(state_.FastestTransferBaudCode)
                                   : std::nullopt);
}

}  // namespace q8
