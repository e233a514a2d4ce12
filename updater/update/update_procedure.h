// The firmware update as one procedure, shared by the window's update, the resume from a journal
// and the restore of a backup file. Its first half saves what the device holds (the link
// settings, identity, configuration and the nine tables) into the journal, enables, erases and
// rewrites the flash, resets the device and looks for it at the settings of a fresh device; its
// second half writes everything back, reads it back and compares (a few passes), returns the link
// to its settings and finishes the journal only when the device holds its record. It owns the
// journal's life (written, locked, marked, finished, or kept for a restore) and reports how it
// went as a value (UpdateReport).
//
// The procedure reads and changes the device only through its Connection (whose Device() makes the
// long reads and writes), and reaches its owner only through UpdateHost. Nothing it does lets an
// exception reach its caller.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "core/file_calls.h"
#include "device/connection.h"
#include "device/device_record.h"
#include "device/q8_device.h"
#include "update/device_backup.h"
#include "update/image_gate.h"
#include "update/journal_lock.h"
#include "update/transfer_rate.h"
#include "update/update_host.h"
#include "update/update_journal.h"
#include "update/update_report.h"

namespace q8 {

// Where journals are kept and how one is written.
struct JournalPlace {
    QString folder;              // empty: DefaultJournalFolder()
    JournalWriter write;         // empty: WriteFileAtomically through files
    FileCalls* files = nullptr;  // not owned; null: the real ones
};

// The image a resume writes again, when its device may be half written.
struct ResumeImage {
    QString name;  // empty: the journal's
    ImagePolicy policy = WindowImagePolicy();
};

class UpdateProcedure {
  public:
    UpdateProcedure(Connection& connection, UpdateHost& host, JournalPlace journals);
    UpdateProcedure(const UpdateProcedure&) = delete;
    UpdateProcedure& operator=(const UpdateProcedure&) = delete;

    // The first half with the image ("DEFAULT" or empty: the built-in one; otherwise a file's
    // path), once it passed its checks against the device under policy (before anything is
    // changed). The second half is then pending (host) once the device was reset.
    void RunFirstHalf(const QString& image, const ImagePolicy& policy = WindowImagePolicy());
    // The second half, once the device answers on its new firmware (or a journal was taken).
    void FinishUpdate();
    // Takes an unfinished journal for the connected device; the second half is then pending.
    // rewriteFirmware: the update was cut off before the device restarted, so its flash may be
    // erased or half written; the image is written again first (enable, erase, transfer, reset,
    // reconnect), with nothing read from the device, once the image passed its checks under
    // image.policy: the journal's image, or image.name when one is given.
    void ResumeFromJournal(const StoredJournal& stored, bool rewriteFirmware,
                           const ResumeImage& image = {});
    // What the connected device holds: its identity, link settings, configuration and the nine
    // tables (read in the Standard protocol, and again until two reads agree; the link goes
    // back afterwards, journaled while it is changed). nullopt when something could not be read
    // or no two reads agreed; the log says what, the report which step.
    std::optional<DeviceBackup> BackUp();
    // Writes a backup into the connected device as the second half does, reads everything back
    // and compares, and returns the link to the backup's settings.
    void RestoreBackup(const DeviceBackup& backup);

    // The steps by the names the window's handlers have: each logs its own lines and says ok.
    void ReadCalibrationTables(bool& ok);
    // The configuration and tables read again until two reads agree (at most four in all); ok
    // false when none did: nothing may be saved or erased on the strength of them.
    void ConfirmBackup(bool& ok);
    void WriteUpdateJournal(bool& ok);
    void EnableFlashCommands(bool& ok);
    void EraseFlashMemory(bool& ok);
    void DownloadFirmware(bool& ok);
    void ReinitializeDevice(bool& ok);
    // The address command names the device by the serial number it has now: 1 after an update.
    void RestoreDeviceConfig(bool& ok);
    void ReloadCalibrationTables(bool& ok);
    // Reads the device back and compares with the record; returns the outcome line.
    QString VerifyRestoredDevice();

    // The fast transfer (opt-in) of the runs from here on: device and link at the fastest rate
    // the line carries, from fastestBaudCode (0 = 115200) down, for the long steps; nullopt: off.
    void SetFastTransfer(std::optional<std::int32_t> fastestBaudCode) {
        fastestTransferRate_ = fastestBaudCode;
    }
    // What the last rate change of the fast transfer did.
    const std::optional<TransferRateResult>& LastTransferRate() const { return transferRate_; }

    const UpdateReport& Report() const { return report_; }
    // The device step that failed last (a read of the owner's during the update counts too).
    void NoteFailure(const DeviceResult& result) { report_.failedStep = result; }
    // Erased and not yet rewritten: ending the program now would leave the device without
    // firmware.
    bool FlashErased() const { return flashErased_; }
    // The journal of the update under way (empty when none) and whether one is in use.
    const QString& JournalPath() const { return journalPath_; }
    bool JournalInUse() const { return journal_.has_value(); }
    QString JournalFolder() const;
    // The record the second half writes back (from the device, a journal or a backup).
    const DeviceRecord& Saved() const { return saved_; }
    void TakeRecord(const DeviceRecord& record);
    // The port as the front end names it ("5", "/dev/ttyUSB0"), for the journal: a front end
    // whose port numbers are its own (q8ctl given a device path) names it; otherwise the journal
    // says COM<n> of the connection.
    void NamePort(const QString& port) { portName_ = port; }
    // False (logged, and in the report's journalBehind) when the file could not be written: it
    // keeps its previous content.
    bool MarkJournal(UpdateJournal::Stage stage, const QString& outcome,
                     const QString& verification);

  private:
    void Log(const QString& line);
    // The view told of the step, and the report's last step; false: the operator stopped there.
    bool BeginStep(UpdateStep step) {
        report_.lastStep = step;
        return host_.BeginStep(step);
    }
    // Runs work; what escapes it is logged with prefix. True when it ran to its end.
    template <typename Work>
    bool Guard(const QString& prefix, Work&& work) {
        try {
            std::forward<Work>(work)();
            return true;
        } catch (const std::exception& fault) {
            Log(prefix + QString::fromUtf8(fault.what()));
        } catch (...) {
            Log(prefix + QStringLiteral("unknown fault"));
        }
        return false;
    }
    // The same for the window's commands the update shares: their fault lines are the
    // window's, not the update's (they are no journal's outcome).
    template <typename Work>
    void GuardAsCommand(const QString& prefix, Work&& work) {
        try {
            std::forward<Work>(work)();
        } catch (const std::exception& fault) {
            host_.Log(prefix + QString::fromUtf8(fault.what()));
        } catch (...) {
            host_.Log(prefix + QStringLiteral("unknown fault"));
        }
    }
    Q8Device Device() const { return connection_.Device(); }
    // The framing, rate and parity taken, the address kept.
    void TakeLink(Framing framing, BaudRate baudRate, Parity parity);
    // The framing, rate and parity of the connection and of the saved record, compared as they
    // are: their address is left 0.
    LinkSettings CurrentLink() const;
    LinkSettings SavedLink() const;
    JournalWriter WriterInUse() const;
    FileCalls& Files() const;

    // The agreed read becomes what is saved (confirm_backup.cpp).
    void TakeAgreedRead(const DeviceRecord& read);

    // The first half (update_first_half.cpp).
    bool MayBeginUpdate();
    bool LinkWillChange() const;
    void SaveUpdateValues();
    void RunFirstHalfSteps();
    void BackUpAndRewrite();
    void RewriteFlash();
    void ReconnectAfterReset();
    // The image read and checked against the connected device (image_gate_step.cpp); false, with
    // the report's imageCheck saying why, when it is not to be flashed.
    bool ImagePassesGate(const ImagePolicy& policy);
    void RefuseImage(const ImageGateDecision& decision, const ImagePolicy& policy);
    // The operator's yes to every question of decision; false (logged) at the first no.
    bool OperatorTakesImage(const ImageGateDecision& decision);

    // The link (update_link_steps.cpp).
    bool LinkIsBack() const;
    bool PutLinkBack();
    bool ToStandardProtocol();
    bool DeviceAnswersOnItsLink();
    // At link's framing, rate and parity (its address is not used).
    bool DeviceAnswersAt(const LinkSettings& link);
    bool FindDeviceBetween(const LinkSettings& from, const LinkSettings& to);
    // The link changes of the settings commands, their lines logged and their marks shown as
    // the commands do; a fault ends the change with the command's own line.
    void SwitchToStandardProtocol();
    void ReturnLinkTo(const LinkSettings& saved);
    void ReportLinkStep(const LinkStep& step);
    // The identity and configuration read again (as the window's ReadDeviceConfig), and shown.
    void ReadDeviceConfig();
    // One probe at the connection's port, logged as the connection step logs its probes; the
    // connection is connected when the device answered.
    void ProbeAt(const LinkSettings& link);

    // The second half (update_second_half.cpp).
    void RestoreDeviceConfig(bool& ok, std::uint32_t& serialNumberNow);
    bool WriteBackAndVerify(std::uint32_t& serialNumberNow, bool firstPass);
    void FindDeviceForWriteBack(std::uint32_t& serialNumberNow);
    void KeepJournalForRestore();
    QString VerifyAgainstJournal();
    // The device's identity, configuration and nine tables as it answers now, nothing logged.
    std::optional<DeviceRecord> ReadBackRecord(DeviceResult& failed,
                                               TableOrder order = TableOrder::Forward);

    // The journal (update_journal_steps.cpp).
    DeviceRecord RecordOfUpdate() const;
    // The port the journal names: as the front end named it, else COM<n> of the connection.
    QString PortOfUpdate() const;
    // Before the first change of the device's link: a LinkChanged journal of the link it has.
    bool WriteLinkJournal();
    // A new journal file for journal, or (a LinkChanged one is held) that file rewritten; false
    // (and logged) when it could not be written.
    bool SaveJournal(UpdateJournal journal);
    // A first half that ended before the erase: the journal abandoned when the link is back,
    // else kept as LinkChanged for a resume.
    void EndUntouched(bool linkBack);
    void PutLinkBackFromJournal(const StoredJournal& stored);
    bool TakeJournal(const StoredJournal& stored);
    void ReleaseJournal();
    // journal written over the journal file in use; the error, empty when it was written. Keeps
    // the report's journalBehind: set on a failure, cleared by a write that succeeds.
    QString WriteJournalFile(const UpdateJournal& journal);

    // A resume (whole_device_check.cpp): a device cut off after its update had in fact ended
    // (the journal could not be closed) is not flashed again.
    bool DeviceIsWholeAndCurrent();
    bool CloseJournalOfWholeDevice();

    // The fast transfer (transfer_rate_steps.cpp).
    bool RaiseRateForTransfer();
    void PutBackTransferRate();
    void RaiseFreshDevice();
    void JournalTransferRate();

    Connection& connection_;
    UpdateHost& host_;
    JournalPlace journals_;
    QString lastLine_;  // the last line this procedure logged (a journal's outcome)

    QString imageName_ = QStringLiteral("DEFAULT");
    std::vector<std::uint8_t> image_;         // the image of the update under way
    DeviceRecord saved_;                      // what the second half writes back
    bool tablesRead_ = false;                 // the nine tables were read in this update
    std::optional<UpdateJournal> journal_;    // the journal the read-back compares with
    QString journalPath_;                     // its file; empty when it has none
    std::optional<JournalLock> journalLock_;  // held while the journal is in use
    // The stage its file holds now (what was last written, or read when it was taken).
    UpdateJournal::Stage journalOnDisk_ = UpdateJournal::Stage::Unfinished;
    UpdateReport report_;
    bool flashErased_ = false;
    std::optional<std::int32_t> fastestTransferRate_;
    std::optional<TransferRateResult> transferRate_;
    std::int32_t transferBaseBaudCode_ = -1;  // the rate before the fast transfer raised it
    std::int32_t transferBaudCode_ = -1;      // the rate it raised to; -1 when none
    bool freshRaisePending_ = false;          // the restarted device is still to be raised
    QString stopOutcome_;  // why a first half stopped before the erase (the journal's outcome)
    QString portName_;     // the port as the front end named it; empty: COM<n>
};

}  // namespace q8
