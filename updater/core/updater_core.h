// The updater without its window: the program state, the persisted settings, the activity log,
// the device libraries and the refresh timer, and every operation of the program by its name.
// What the operations show or ask goes to an UpdaterView; the window is one such view, a test's
// recorder another. The operations are defined next to the subsystem they belong to (core/,
// discovery/, settings/, update/).
//
// No operation lets an exception reach its caller, except the scan option properties, which
// reject an index outside 0..4 with std::out_of_range (and change nothing).
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/activity_log.h"
#include "core/app_state.h"
#include "core/device_libraries.h"
#include "core/device_library_api.h"
#include "core/message_pump.h"
#include "core/program_end.h"
#include "core/program_identity.h"
#include "core/settings_store.h"
#include "core/updater_view.h"
#include "device/connection.h"
#include "device/device_record.h"
#include "device/port_diagnosis.h"
#include "device/q8_device.h"
#include "discovery/nested_ticks.h"
#include "records/run_recorder.h"
#include "update/device_backup.h"
#include "update/transfer_rate.h"
#include "update/update_journal.h"
#include "update/update_procedure.h"
#include "update/update_report.h"

namespace q8 {

class BoundDeviceLibrary;

// Where the updater finds its settings, its libraries and how it ends; the program uses
// ForThisProgram(), tests give their own.
struct UpdaterEnvironment {
    QString settingsFile;
    QString programFolder;       // default folder for saving the activity log (home when the
                                 // program's own folder cannot be written)
    LibraryLocations libraries;  // where the real libraries are bound from
    DeviceLibraryApi* library = nullptr;  // not owned; null: the libraries bound at run time
    ProgramEndAction endProgram;          // empty: end the process (EndProgramNow)
    // Where update journals are kept (empty: DefaultJournalFolder()) and how one is written
    // (empty: WriteFileAtomically; a test puts a failing writer here).
    QString journalFolder;
    JournalWriter writeJournal;
    // The update records file (records/records_file.h); empty: DefaultRecordsFile().
    QString recordsFile;
    // The system calls the settings file, a saved activity log and the journals are read and
    // written with; not owned; null: the real ones. Tests make them fail (a full disk, a
    // read-only folder) where running as root cannot.
    FileCalls* files = nullptr;
    // Blocks the thread for the given milliseconds (the settle times after settings changes);
    // empty: sleeps. Tests record the waits.
    std::function<void(int milliseconds)> wait;

    static UpdaterEnvironment ForThisProgram();
};

inline constexpr int kKeyCodeControl = 17;

class UpdaterCore {
  public:
    // The refresh timer runs from here on.
    UpdaterCore(UpdaterEnvironment environment, UpdaterView& view);
    ~UpdaterCore();
    UpdaterCore(const UpdaterCore&) = delete;
    UpdaterCore& operator=(const UpdaterCore&) = delete;

    // Start-up and shut-down. Form_Load is LoadSettings and then one connection step; a front
    // end with work of its own between the two (the window's key preview) calls them itself.
    void Form_Load();
    void LoadSettings();
    void Form_Unload();  // writes the settings, closes the port and ends the program; once
    bool Unloaded() const { return unloaded_; }
    void Form_KeyDown(int keyCode);
    void Form_KeyUp(int keyCode);

    // Public properties (the scan settings dialog works through them).
    std::uint8_t comport() const { return state_.comport; }
    void SetComport(std::uint8_t value);  // also requests a rescan
    std::uint8_t Address() const { return connection_.Address(); }
    void SetAddress(std::uint8_t value) { connection_.SetAddress(value); }
    void SetDeviceType(std::uint8_t value) { connection_.SetDeviceType(value); }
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
    std::int32_t ActiveProtocol() const { return Code(connection_.Link().framing); }
    void SetOkToScan(bool value) { state_.OkToScan = value; }
    bool IsConnected() const { return connection_.Connected(); }

    // The device libraries' files, opened now when they are not open yet (a device library
    // given by the environment has none: both not loaded).
    DeviceLibraries::Files LoadLibraryFiles();

    // The scan settings dialog's port list: the numbers of the ports 1..254 that can be opened
    // (at 38400 baud), found by opening each; a connected device is reconnected afterwards. An
    // unexpected fault ends the probe with the "Get COM Ports" message (the ports found so far
    // are returned, nothing is reconnected).
    QStringList FillCOMPortList();

    // The position of the first entry whose text equals text exactly; 0 when there is none.
    static std::int16_t FindListBoxItemIndex(const QStringList& entries, const QString& text);

    // The address list. The operator's choice of an entry (index -1: the typed text confirmed)
    // and the operator's typing come in through ChooseAddressEntry and EditAddressText.
    void FillAddressList();
    void cbAddress_Click();
    void ChooseAddressEntry(int index);
    void EditAddressText(const QString& text);

    // The connection step: the stored settings first, then every combination the scan options
    // allow until a device answers.
    void ScanForDevice();
    // One probe: opens the port with the settings and reads the angles (two attempts).
    // KeepScanning tells whether the port could be opened.
    bool TestConnection(std::uint16_t port, std::uint8_t address, std::int32_t baudCode,
                        std::int32_t parity, std::int32_t protocol, bool& KeepScanning);
    void Reconnect();
    // The roll call: which devices answer at the connected settings. It listens until the slot
    // of addressAskedFor has passed when that address is above the usual last slot.
    bool UpdateListOfDeviceAddresses(std::uint8_t addressAskedFor);
    void ShowPortStatus();
    void cmdScan_Click();

    // The refresh timer's tick, the live readout and the link restore after an update (to the
    // framing, rate and parity the update saved).
    void RefreshTimer_Timer();
    void UpdateReadout(bool& ok);
    void RestoreCommSettings(const LinkSettings& saved);
    // The timer: enabled from the start; the scan settings dialog disables it while it is open
    // (a running scan then tests nothing more). Its interval is 1000 ms while no device is
    // connected and 100 ms while one is.
    void SetRefreshTimerEnabled(bool enabled);
    bool RefreshTimerEnabled() const { return refreshTimer_.isActive(); }
    int RefreshInterval() const { return refreshTimer_.interval(); }

    // The connected device's identity (serial number, version, product, type).
    void ReadDeviceConfig();

    // Communication settings changes (settings/).
    void SwitchToModbusProtocol(std::int32_t baudCode);
    void SwitchToStandardProtocol();
    void ApplyNewAddress();
    void ChangeBaudRate(std::int32_t code);
    void ChangeParity(std::int32_t code);
    // Their menu commands: the baud rate changes at once, the rest is queued for the timer.
    void mnuSettingsBaudRateSelect_Click(std::int32_t index);
    void mnuSettingsCommunicationsModeModbus_Click() { state_.PendingModbusSwitch = true; }
    void mnuSettingsCommunicationsModeStandard_Click() { state_.PendingStandardSwitch = true; }
    void mnuSettingsSetAddress_Click();  // asks for the address (through the view)
    // The firmware update: the window's handlers by their names, thin adapters of the update
    // procedure (UpdateProcedure), which holds the update's state and its steps by their names.
    void cmdUpdateFirmware_Click();
    void PerformFirmwareUpdate();
    // The fast transfer of a firmware update (opt-in; the window's Settings menu): device and link
    // at the fastest rate the line carries, from fastestBaudCode (0 = 115200) down, for the
    // update's long steps; the device's own rate comes back at the end as the link settings always
    // do.
    bool FastTransfer() const { return state_.FastTransfer; }
    void SetFastTransfer(bool on, std::int32_t fastestBaudCode = 0);
    // False while the flash is erased and not yet rewritten: ending the program then would
    // leave the device without firmware.
    bool MayEnd() const { return !procedure_.FlashErased(); }
    // The update records file: every update and resume of the window's leaves a record there.
    const QString& RecordsFile() const { return recorder_.File(); }

    // File > Update from File...: the file choice of a Ctrl+click on Update Firmware, then the
    // same update; offered while the update command is.
    void mnuFileUpdateFromFile_Click();

    // The window's device panel (discovery/device_details.cpp): open or not and its trend's
    // span, both kept in the settings. While it is open the details the connection does not read
    // on its own (the multi-drop delay) are read by the next tick after a connection, a change of
    // the link and an update; never more often.
    bool DevicePanel() const { return state_.DevicePanel; }
    void SetDevicePanel(bool open);
    std::int32_t TrendMinutes() const { return state_.TrendMinutes; }
    void SetTrendMinutes(std::int32_t minutes);  // kept within 1..60
    void RequestDeviceDetails();
    // The device as the connection holds it, for showing.
    const Connection& DeviceConnection() const { return connection_; }
    // The connected port's stable name (PortDisplayName of its number).
    QString ConnectedPortName() const;
    // The unfinished update journal that belongs to the connected device (the first when more
    // than one may), as the restore offer chooses them; nullopt when none does.
    std::optional<QString> UnfinishedJournalOfDevice() const;
    // The restore offer of that journal again, also when it was declined: the next tick asks.
    void RequestRestoreOffer();

    // The activity log and its commands.
    void LogActivity(const QString& message) { log_.LogActivity(message); }
    void mnuFileClearActivityLog_Click();
    void mnuFileSaveActivityLog_Click();
    ActivityLog& Log() { return log_; }
    const ActivityLog& Log() const { return log_; }

    // Lets the view process pending messages inside a long operation; refresh ticks that are
    // due run from here too.
    void ProcessPendingMessages() { pump_.ProcessPendingMessages(); }

    // What the operations show now (the view mirrors it).
    const AppState& State() const { return state_; }
    const QString& Shown(ValueLabel label) const;
    bool CommandEnabled(Command command) const;
    const ProgramIdentity& Identity() const { return identity_; }

  private:
    friend class UpdaterCoreTestPeer;  // tests set the state as a situation needs it

    QString JournalFolder() const { return procedure_.JournalFolder(); }

    // The address the next tick gives the device (the prompt's answer).
    void RequestNewAddress(std::uint8_t address);
    // An unfinished journal of the connected device offered for a restore.
    void OfferJournalResume();
    // The Ctrl+click file choice of the update command: the chosen image checked for its size,
    // then the update requested (or the reason logged).
    void ChooseFirmwareFile();
    void SayImageOrigin(const QString& path);
    // The tick's part of the device panel: the details read, a restore offered again.
    void ReadDeviceDetails();
    void OfferRestoreAgain();
    // Whether an update holds the device now (its halves, a resume).
    bool UpdateHoldsDevice() const;
    // Blocks the thread (no messages) for the given time: a device's settle time.
    void Wait(int milliseconds);
    // The update records: a run begun, and ended once no second half is pending (logged only
    // when its record cannot be written).
    void BeginRecord(RecordCommand command, std::optional<std::int64_t> serial = std::nullopt);
    void EndRecordIfOver();
    void NoteRecordError(const QString& error);

    // The settings of one probe of the connection step.
    struct LinkCandidate {
        std::uint16_t port = 0;
        LinkSettings link;
    };

    void Show(ValueLabel label, const QString& text);
    void Enable(Command command, bool enabled);
    void ShowFramingMarks(bool standard, bool modbus);
    void ShowBaudRateMark(std::int32_t code);
    void SelectAddressEntry(int index);
    void RunTickGuarded();
    void RunConnectionStep();
    void ScanPorts(LinkCandidate& candidate, bool& KeepScanning);
    bool IsStoredCombination(const LinkCandidate& candidate) const;
    void StoreFoundLink(const LinkCandidate& candidate);
    // After a connection step that found nothing on one port: the devices of the unfinished
    // updates of that port, at the links they may answer at that the step did not try; the
    // journal and the way back logged once each (update/journal_notice.cpp).
    void LookWhereUpdatesLeftDevices(LinkCandidate& candidate, bool& KeepScanning);
    bool ProbedThisStep(const LinkSettings& link) const;
    // The journal and the command that recovers its device, in the log once per journal.
    void NameWayBack(const StoredJournal& stored);
    void NameWayBack(const QString& journalPath);
    void ShowConnectionOutcome();
    void ReportScanFault(const QString& description);
    // bytesWithoutFrame: bytes came back at these settings, but never a valid reply.
    void RecordProbe(std::uint16_t port, const QString& settings, Q8StatusCode openStatus,
                     Q8StatusCode readStatus, bool bytesWithoutFrame);
    void ReportPortVerdicts();
    // The findings of the step's ports, judged on a worker thread while the window works; their
    // new lines logged (discovery/port_verdicts.cpp).
    std::vector<PortFinding> DiagnosePortsWhileResponsive();
    // The identity shown as the connection holds it (identityRead), or as unreadable; the
    // update command offered for the device this program's firmware is for.
    void ShowDeviceIdentity(bool identityRead);
    // The marks and the port status as a step of a link change leaves them (the settings
    // commands' sinks, and the update's link changes through its host).
    void ShowLinkStep(const LinkStep& step);
    void ReportStep(const LinkStep& step);
    // A link change of the Configure Device commands (settings/recorded_link_change.cpp): run
    // with its steps reported and a fault logged after the change's prefix; when it sent the
    // device a command, its set record (setting and value as chosen) is appended. True when it
    // ran to its end.
    using LinkChangeRun = std::function<void(const LinkStepSink& sink)>;
    bool RunRecordedLinkChange(LinkStep::Change change, const QString& setting,
                               const QString& value, const LinkChangeRun& run);
    class ProcedureHost;  // the core as the update procedure sees it (update/procedure_host.cpp)
    friend class ProcedureHost;
    std::unique_ptr<UpdateHost> MakeProcedureHost();
    void SaveSettingsAtEnd();
    // The fast-transfer option handed to the procedure for its runs.
    void OfferFastTransfer();

    UpdaterEnvironment environment_;
    FileCalls& files_;
    UpdaterView& view_;
    ProgramIdentity identity_;
    AppState state_;
    std::array<QString, kValueLabelCount> shown_;
    std::array<bool, 3> enabled_{true, true, true};
    ActivityLog log_;
    SettingsStore settings_;
    QString settingsUnreadable_;  // why the settings file could not be read at start
    std::unique_ptr<BoundDeviceLibrary> ownLibrary_;
    DeviceLibraryApi& library_;
    Connection connection_;
    QTimer refreshTimer_;
    MessagePump pump_;
    NestedTicks ticks_;
    bool unloaded_ = false;
    std::unique_ptr<UpdateHost> procedureHost_;
    UpdateProcedure procedure_;
    RunRecorder recorder_;
    QStringList declinedJournals_;  // journals the operator chose not to restore from
    QStringList reportedJournals_;  // unreadable journals already logged, with why; the ways
                                    // back and the devices away already named
    std::map<std::uint16_t, ProbeEvidence> probeEvidence_;  // of the running connection step
    std::map<std::uint16_t, QString> reportedVerdicts_;
    std::vector<PortFinding> portFindings_;
    DeviceOpenCheck openCheck_ = OpenAndLockDevice;
};

}  // namespace q8
