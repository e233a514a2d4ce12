#include "cli/update_outcome.h"

#include "cli/recovery_command.h"
#include "core/code_texts.h"
#include "update/journal_behind.h"

namespace q8::cli {

namespace {

constexpr int kLastDeviceStatus = 127;  // above: the link's own statuses

}  // namespace

QString PortAsGiven(const LinkOptions& link, const DeviceSession& session) {
    if (!link.ports.empty()) return QString::fromStdString(link.ports.front());
    return QStringLiteral("COM%1").arg(static_cast<int>(session.Comport()));
}

int FailureCodeOf(const UpdateReport& report) {
    const Q8StatusCode status = report.failedStep.status;
    if (status == 0) return kFailed;
    return status <= kLastDeviceStatus ? kRefused : kLinkError;
}

namespace {

// The outcome as the device's steps decide it, before the journal's own state is looked at.
int DeviceOutcomeCode(const UpdateRun& run, QString& summary) {
    using Verification = UpdateReport::Verification;
    const UpdateReport& report = run.Report();
    const QString lastLine = run.LastLogged();
    // A resume of an update that had changed only the link: done once the link is back.
    if (report.linkOnly) {
        summary = report.linkRestored
                      ? QStringLiteral(
                            "the update had changed only the link settings; they are "
                            "put back")
                      : lastLine;
        if (report.linkRestored) return kDone;
        if (report.journalUnwritable) return kFileError;  // its lock could not be taken
        return FailureCodeOf(report) == kFailed ? static_cast<int>(kLinkError)
                                                : FailureCodeOf(report);
    }
    if (!report.finished) {
        summary = lastLine;
        if (Interrupted()) return kInterrupted;
        if (report.journalUnwritable || report.imageUnreadable) return kFileError;
        // Answers that change from one read to the next: the line is not to be trusted.
        if (report.backupDisagreed) {
            summary = QStringLiteral(
                "no two reads of the device's configuration and calibration tables agreed; "
                "nothing was erased");
            return kLinkError;
        }
        if (report.deviceReset) {
            summary = QStringLiteral("the device did not answer after its restart");
            return kLinkError;
        }
        if (!run.Connected() && report.failedStep.ok()) return kLinkError;
        return FailureCodeOf(report);
    }
    if (!report.restored) {
        summary = QStringLiteral("the configuration could not be written back (") + lastLine +
                  QLatin1Char(')');
        return FailureCodeOf(report);
    }
    summary = report.verificationText;
    switch (report.verification) {
        case Verification::Verified:
            if (!report.linkRestored) {
                summary = QStringLiteral(
                    "the device holds its record but could not be returned "
                    "to its link settings");
                return FailureCodeOf(report) == kFailed ? static_cast<int>(kLinkError)
                                                        : FailureCodeOf(report);
            }
            return report.journalFinished || report.journalPath.isEmpty()
                       ? static_cast<int>(kDone)
                       : static_cast<int>(kFileError);
        case Verification::Differences:
            return kMismatch;
        case Verification::Unreadable:
            return kLinkError;
        case Verification::NotRun:
            break;
    }
    return kFailed;
}

}  // namespace

int OutcomeCode(const UpdateRun& run, QString& summary) {
    const UpdateReport& report = run.Report();
    const int code = DeviceOutcomeCode(run, summary);
    // A journal left behind (its folder full or read-only) is never followed by done: the next
    // update of the device would be refused, and its text says what to do.
    if (report.journalBehind) {
        const QString behind = JournalBehindText(*report.journalBehind);
        const bool deviceDone =
            code == kDone ||
            (report.verification == UpdateReport::Verification::Verified && report.linkRestored);
        if (deviceDone) {
            summary = behind;
            return kFileError;
        }
        if (!summary.contains(behind)) {
            summary = summary.isEmpty() ? behind : summary + QStringLiteral("; ") + behind;
        }
        return code;
    }
    if (code == kDone && report.alreadyWhole) {
        summary = QStringLiteral(
                      "the device is already whole and current (firmware %1, the configuration "
                      "and 9 calibration tables of the backup, its own link settings): nothing "
                      "was written, and the backup is closed")
                      .arg(run.VersionShown().trimmed());
    }
    return code;
}

UpdateMonitor::RecoveryFinder RecoveryFinderFor(const LinkOptions& link,
                                                std::chrono::seconds restartWait, bool ofPort) {
    return [link, restartWait, ofPort](const QString& journal, const QString& port) -> QString {
        if (!journal.isEmpty()) return RecoveryOfFile(journal, port, link, restartWait);
        if (!ofPort || port.isEmpty()) return {};
        // More than one: nobody may guess which is the device's.
        const std::vector<StoredJournal> there = UnfinishedJournalsOfPort(port);
        return there.size() == 1 ? RecoveryOf(there.front(), port, link, restartWait) : QString();
    };
}

}  // namespace q8::cli
