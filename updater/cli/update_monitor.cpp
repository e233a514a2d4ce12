/*
 * Follows an update through its steps, reports them as JSON events on standard output if asked to,
 * draws the download's progress on standard error, and ends with one result. It also decides what
 * Ctrl+C does: before the erase it stops the update, while from the erase to the end of the
 * download the first one brings a warning and the second ends the process. StepBegins opens that
 * window, Poll watches it between the pieces of the transfer, and LeaveEraseWindow closes it.
 * Finish comes last and takes effect once, using the journal, versions, serial number and record
 * start stored before it.
 */
#include "cli/update_monitor.h"

#include <unistd.h>

#include <QDateTime>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/recovery_command.h"
#include "cli/run_records.h"
#include "core/code_texts.h"
#include "update/built_in_image.h"

namespace q8::cli {

namespace {

constexpr int kBarWidth = 30;

// The name is the word that JSON events carry in "step"; the text describes the same step for
// people.
struct StepInfo {
    const char* name;
    const char* text;
};

StepInfo InfoOf(UpdateStep step) {
    switch (step) {
        case UpdateStep::Backup:
            return {"backup", "saving the identity, configuration and the nine calibration tables"};
        case UpdateStep::Enable:
            return {"enable", "enabling the flash commands"};
        case UpdateStep::Erase:
            return {"erase", "erasing the flash"};
        case UpdateStep::Download:
            return {"download", "sending the firmware image"};
        case UpdateStep::Reset:
            return {"reset", "restarting the device on its new firmware"};
        case UpdateStep::Reconnect:
            return {"reconnect", "reconnecting at 9600 baud, address 127, Standard protocol"};
        case UpdateStep::Restore:
            return {"restore", "writing back address, serial number and configuration"};
        case UpdateStep::Reload:
            return {"reload", "writing back the nine calibration tables"};
        case UpdateStep::Verify:
            return {"verify", "reading everything back and comparing it with the backup"};
        case UpdateStep::Comm:
            return {"comm", "returning the link to the saved protocol, baud rate and parity"};
    }
    return {"step", ""};
}

// Local time with its offset: 2026-12-16T15:04:05.123+01:00
QString LocalTimeWithOffset() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    // The sign is written separately, so the division works on the absolute value: an offset of
    // -12600 s gives 210 minutes and then "-03:30".
    const int minutes = std::abs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Standard error decides because the bar is drawn there; it appears even when the results on
// standard output go to a file.
bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

// Adds neither time stamp nor newline, unlike TerminalView::Error: the bar has to stay on its line
// to be drawn over.
void WriteError(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace

const char* ResultWord(int exitCode) {
    switch (exitCode) {
        case kDone:
            return "done";
        case kRefused:
            return "refused";
        case kLinkError:
            return "link error";
        case kMismatch:
            return "mismatch";
        case kFileError:
            return "file error";
        case kImageRefused:
            return "image refused";
        case kSignatureRefused:
            return "signature refused";
        case kInterrupted:
            return "interrupted";
        case kNoDevice:
            return "no device";
        default:
            return "failed";
    }
}

UpdateMonitor::UpdateMonitor(bool json, bool quiet, QString port)
    : json_(json),
      quiet_(quiet),
      port_(std::move(port)),
      started_(QDateTime::currentDateTimeUtc()) {
    // The reported seconds count from here, so they include the checks and the search for the
    // device that come before the update.
    clock_.start();
}

void UpdateMonitor::BeginRecord(RecordCommand command, const Connection& device,
                                const QString& port) {
    recordStart_ = StartOfRun(command, device, port);
    // The record is begun only once a device is connected; the monitor's own start time makes it
    // agree with the seconds counted by clock_.
    recordStart_->time = started_;
}

void UpdateMonitor::KeepRunRecord(int exitCode, const QString& summary) const {
    // A run that ended before BeginRecord, such as one whose image was refused early, leaves no
    // record.
    if (!recordStart_) return;
    RunEnd end;
    end.outcome = OutcomeOfExitCode(exitCode);
    end.report = report_;
    end.versionNow = newVersion_;
    end.journal = JournalPath();
    end.seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
    if (serial_) end.serial = *serial_;
    end.exitCode = exitCode;
    end.text = summary;
    KeepRecord(RecordOfRun(*recordStart_, end));
}

UpdateMonitor::~UpdateMonitor() {
    // If the monitor goes away inside the erase window, the hold has to go with it, or Ctrl+C
    // would stay held for the rest of the process.
    if (inEraseWindow_) HoldInterrupts(false);
}

void UpdateMonitor::Emit(const QJsonObject& event) const {
    if (!json_) return;
    // Compact JSON escapes line breaks within strings, so each event is exactly one line. The
    // flush lets a reader on a pipe see it at once.
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

void UpdateMonitor::CloseBar() {
    // An open bar leaves the cursor at the end of its line. Whatever else writes to standard error
    // closes it first; the flag keeps repeated calls from adding blank lines.
    if (!barOpen_) return;
    barOpen_ = false;
    WriteError(QStringLiteral("\n"));
}

void UpdateMonitor::Logged(const QString& message) {
    // TerminalView writes its own log line right after this call, so the bar has to be closed even
    // when no JSON is wanted.
    CloseBar();
    Emit({{QStringLiteral("event"), QStringLiteral("log")},
          {QStringLiteral("time"), LocalTimeWithOffset()},
          {QStringLiteral("text"), message}});
}

bool UpdateMonitor::StepBegins(UpdateStep step) {
    const StepInfo info = InfoOf(step);
    const auto announce = [&] {
        Emit({{QStringLiteral("event"), QStringLiteral("step")},
              {QStringLiteral("step"), QLatin1String(info.name)},
              {QStringLiteral("text"), QLatin1String(info.text)}});
        return true;
    };
    switch (step) {
        case UpdateStep::Backup:
        case UpdateStep::Enable:
            // The check comes first, so a step that Ctrl+C stops is not announced.
            return !Interrupted() && announce();
        case UpdateStep::Erase:
            // Held before the last look: a Ctrl+C from here on meets the erase window.
            HoldInterrupts(true);
            if (Interrupted()) {
                // The hold is released here because inEraseWindow_ is not set yet, and neither
                // LeaveEraseWindow nor the destructor would do it.
                HoldInterrupts(false);
                return false;
            }
            inEraseWindow_ = true;
            return announce();
        case UpdateStep::Download:
            announce();
            // A Ctrl+C pressed during the erase is answered now, before the first piece is sent.
            // The step is never refused: a second Ctrl+C ends the process inside Poll.
            Poll();
            return true;
        default:
            // The image is written (or the erase failed and the update ends): Ctrl+C acts again.
            LeaveEraseWindow();
            // True even after a Ctrl+C, so the restore is not refused here; Finish turns a done
            // result into an interrupted one instead.
            return announce();
    }
}

void UpdateMonitor::LeaveEraseWindow() {
    // Each step after the download calls this; only the first one finds the window open.
    if (!inEraseWindow_) return;
    Poll();  // a second Ctrl+C that came during the last piece of the transfer
    // Cleared only after the Poll above, which does nothing once the window is closed.
    inEraseWindow_ = false;
    HoldInterrupts(false);
    // Without the withdrawal, Finish would still find the Ctrl+C and report a completed update as
    // interrupted.
    if (warned_) {
        // The Ctrl+C that was answered with "not now" is not held against the rest.
        WithdrawInterrupts();
        warned_ = false;
        TerminalView::Error(
            QStringLiteral("The new firmware is written; the update goes on to the restore."));
    }
}

void UpdateMonitor::TransferProgress(double fraction, double secondsLeft) {
    constexpr int kTotal = static_cast<int>(kBuiltInFirmwareImageSize);
    // Rounded down, so 100 appears only when the fraction reaches 1. Calls within the same percent
    // send one event: 0.421 and 0.427 both give 42.
    const int percent = static_cast<int>(std::floor(fraction * 100.0));
    if (percent != lastPercentSent_) {
        lastPercentSent_ = percent;
        Emit({{QStringLiteral("event"), QStringLiteral("progress")},
              {QStringLiteral("step"), QStringLiteral("download")},
              {QStringLiteral("done"), static_cast<int>(fraction * kTotal)},
              {QStringLiteral("total"), kTotal},
              {QStringLiteral("percent"), percent},
              {QStringLiteral("seconds_left"), std::round(secondsLeft * 10.0) / 10.0}});
    }
    if (!quiet_) {
        const QString left = QStringLiteral("about %1 s left").arg(std::ceil(secondsLeft));
        if (StandardErrorIsTerminal()) {
            // Whole-number division: 50 % fills 15 of the 30 places and 99 % fills 29, so the bar
            // is full only at 100 %.
            const int filled = percent * kBarWidth / 100;
            // The carriage return draws over the previous bar; the trailing spaces cover what is
            // left of a longer text, as when "100 s" becomes "99 s".
            WriteError(QStringLiteral("\rDownload [%1%2] %3 %  %4   ")
                           .arg(QString(filled, QLatin1Char('#')),
                                QString(kBarWidth - filled, QLatin1Char('-')))
                           .arg(percent, 3)
                           .arg(left));
            barOpen_ = true;
            if (percent >= 100) CloseBar();
        } else if (percent / 10 != lastPercentShown_ / 10 || lastPercentShown_ < 0) {
            // Without a terminal there is one line for each new ten percent: going from 39 to 40
            // writes one, from 40 to 41 does not. The first call writes one as well while
            // lastPercentShown_ is still negative.
            TerminalView::Error(QStringLiteral("Download: %1 %, %2").arg(percent).arg(left));
        }
        lastPercentShown_ = percent;
    }
    // Called under --quiet too: these calls are how a Ctrl+C is noticed during the transfer.
    Poll();
}

QString UpdateMonitor::JournalPath() const {
    // A path that was set explicitly wins over the report's. The report is asked anew on each
    // call, since its path may be filled in while the update runs.
    if (!journal_.isEmpty()) return journal_;
    return report_ != nullptr ? report_->journalPath : QString();
}

void UpdateMonitor::Poll() {
    if (!inEraseWindow_) return;
    // Read once for both tests below: two presses since the last call give the warning and the
    // stop in the same call.
    const int count = InterruptCount();
    const QString journal = JournalPath();
    if (count >= 1 && !warned_) {
        warned_ = true;
        CloseBar();
        TerminalView::Error(
            QStringLiteral("Ctrl+C: not stopping now. The flash is erased and the new firmware is "
                           "not written yet: stopping would leave the device without firmware, "
                           "configuration and calibration tables. The update goes on; press "
                           "Ctrl+C again to stop anyway. The backup stays in %1; "
                           "'q8ctl resume %1' finishes the update from it.")
                .arg(journal));
    }
    if (count >= 2) {
        CloseBar();
        TerminalView::Error(
            QStringLiteral("Stopped with the flash erased: the device has no complete firmware, "
                           "configuration or calibration tables. The backup is kept in %1; run "
                           "'q8ctl resume %1' on this port to write the firmware again and "
                           "restore the device.")
                .arg(journal));
        // Finish has to come first: _Exit runs no destructors and need not flush open streams, so
        // the result and the record would be lost. The code it returns becomes the exit status.
        const int code = Finish(kInterrupted, QStringLiteral("interrupted with the flash erased"));
        std::_Exit(code);
    }
}

int UpdateMonitor::Finish(int exitCode, const QString& given) {
    // The first result stands; a later call prints and records nothing and hands back the code it
    // was given.
    if (finished_) return exitCode;
    finished_ = true;
    QString summary = given;
    // A Ctrl+C that was not answered with "not now": the command ends as interrupted, never as
    // done, even when its work was finished by then.
    if (exitCode == kDone && Interrupted()) {
        // Only a done code is replaced: an error that came together with a Ctrl+C keeps its own
        // code and text. The recovery, the record and the result below all use the new code.
        exitCode = kInterrupted;
        summary = QStringLiteral("Ctrl+C came before the end; the work had finished") +
                  (given.isEmpty() ? QString() : QStringLiteral(": ") + given);
    }
    CloseBar();
    if (inEraseWindow_) HoldInterrupts(false);
    const QString journal = JournalPath();
    // Asked for only when the run did not end as done and a finder is set; SetRecovery(nullptr)
    // therefore suppresses the advice. The journal path passed on may be empty.
    const QString recovery = exitCode != kDone && recovery_ ? recovery_(journal, port_) : QString();
    if (!recovery.isEmpty()) PrintRecovery(recovery);
    KeepRunRecord(exitCode, summary);
    if (json_) {
        // These members are present in every result, with null for a version, serial number or
        // journal that is not known; text and recovery appear only when they have content. The
        // seconds are rounded to tenths: 12345 ms gives 12.3.
        QJsonObject result{
            {QStringLiteral("event"), QStringLiteral("result")},
            {QStringLiteral("exit_code"), exitCode},
            {QStringLiteral("result"), QLatin1String(ResultWord(exitCode))},
            {QStringLiteral("port"), port_},
            {QStringLiteral("serial"), serial_ ? QJsonValue(*serial_) : QJsonValue()},
            {QStringLiteral("old_version"), TextOrNull(oldVersion_)},
            {QStringLiteral("new_version"), TextOrNull(newVersion_)},
            {QStringLiteral("journal"), TextOrNull(journal)},
            {QStringLiteral("seconds"),
             std::round(static_cast<double>(clock_.elapsed()) / 100.0) / 10.0}};
        if (!summary.isEmpty()) result.insert(QStringLiteral("text"), summary);
        if (!recovery.isEmpty()) result.insert(QStringLiteral("recovery"), recovery);
        // Inserted last, so an extra member with the same name as one above replaces it.
        for (auto it = resultMembers_.begin(); it != resultMembers_.end(); ++it) {
            result.insert(it.key(), it.value());
        }
        Emit(result);
    } else {
        // Written under --quiet as well. A failed run with a backup reads "PORT: link error:
        // SUMMARY (backup JOURNAL)".
        QString line = port_ + QStringLiteral(": ") + QLatin1String(ResultWord(exitCode));
        if (!summary.isEmpty()) line += QStringLiteral(": ") + summary;
        if (!journal.isEmpty()) line += QStringLiteral(" (backup ") + journal + QLatin1Char(')');
        const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    }
    // May differ from the code passed in, so callers have to return this value and not their own.
    return exitCode;
}

}  // namespace q8::cli
