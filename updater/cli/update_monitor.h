// What q8ctl update, resume and restore show while they run (the events of the update procedure's
// host, cli/command_host.h) and the result they end with: on a
// terminal a progress bar on standard error (a line every 10 % when standard error is not one),
// with --json one JSON event per line on standard output:
//
//   {"event":"step","step":"erase","text":"..."}
//   {"event":"progress","step":"download","done":16384,"total":32768,"percent":50,
//    "seconds_left":1.2}
//   {"event":"log","time":"2026-12-16T14:00:00.123+00:00","text":"FLASH memory erased."}
//   {"event":"result","exit_code":0,"result":"done","port":"1","serial":4711,
//    "old_version":"1.10","new_version":"1.12","journal":"/path","seconds":12.3,
//    "text":"Verified configuration and 9 calibration tables."}
//
// "text" is the summary the text form prints after the result word (absent when there is none).
// A result other than done that leaves an unfinished journal carries "recovery": the command that
// recovers the device, also printed on standard error (cli/recovery_command.h).
//
// The result line is always the last one. From the erase until the image is written a Ctrl+C
// does not stop the update: it says what stopping would leave behind, and a second one stops.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

#include "cli/exit_codes.h"
#include "cli/terminal_view.h"
#include "records/record_of_run.h"
#include "update/update_report.h"

namespace q8::cli {

class UpdateMonitor final : public UpdateEvents {
  public:
    UpdateMonitor(bool json, bool quiet, QString port);
    ~UpdateMonitor() override;
    UpdateMonitor(const UpdateMonitor&) = delete;
    UpdateMonitor& operator=(const UpdateMonitor&) = delete;

    // The report of the update under way: its journal is named while the flash is erased.
    void WatchReport(const UpdateReport* report) { report_ = report; }
    void SetPort(const QString& port) { port_ = port; }
    void SetSerialNumber(std::int32_t serial) { serial_ = serial; }
    void SetOldVersion(const QString& version) { oldVersion_ = version; }
    void SetNewVersion(const QString& version) { newVersion_ = version; }
    void SetJournal(const QString& path) { journal_ = path; }
    // A member the JSON result line carries besides the usual ones (a command's own data).
    void SetResultMember(const QString& name, const QJsonValue& value) {
        resultMembers_.insert(name, value);
    }
    // The command that recovers the device after a result other than done, from the journal
    // and the port of this run; empty: nothing to recover. Finish prints it on standard error
    // (cli/recovery_command.h) and puts it into the result line as "recovery". Null: none.
    using RecoveryFinder = std::function<QString(const QString& journal, const QString& port)>;
    void SetRecovery(RecoveryFinder finder) { recovery_ = std::move(finder); }
    // The run leaves an update record (records/): what the connection says of the device as the
    // command begins its work on it; Finish appends the record with how it ended.
    void BeginRecord(RecordCommand command, const Connection& device, const QString& port);

    void Logged(const QString& message) override;
    bool StepBegins(UpdateStep step) override;
    void TransferProgress(double fraction, double secondsLeft) override;
    void Poll() override;

    // The result: printed (a JSON line, or a line of text on standard output) and returned.
    int Finish(int exitCode, const QString& summary);

  private:
    void Emit(const QJsonObject& event) const;
    void LeaveEraseWindow();
    void CloseBar();
    QString JournalPath() const;
    void KeepRunRecord(int exitCode, const QString& summary) const;

    bool json_;
    bool quiet_;
    QString port_;
    const UpdateReport* report_ = nullptr;
    QElapsedTimer clock_;
    QDateTime started_;
    std::optional<RunStart> recordStart_;
    std::optional<std::int32_t> serial_;
    QString oldVersion_;
    QString newVersion_;
    QString journal_;
    QJsonObject resultMembers_;
    RecoveryFinder recovery_;
    bool inEraseWindow_ = false;
    bool warned_ = false;
    bool barOpen_ = false;
    int lastPercentShown_ = -1;
    int lastPercentSent_ = -1;
    bool finished_ = false;
};

const char* ResultWord(int exitCode);

}  // namespace q8::cli
