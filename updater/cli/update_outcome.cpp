#include "cli/update_outcome.h"

#include <QElapsedTimer>
#include <algorithm>

#include "core/code_texts.h"
#include "discovery/port_diagnosis.h"

namespace q8::cli {

namespace {

constexpr qint64 kRestoreWaitMs = 60000;
constexpr int kRestoreTicks = 200;

bool IsLinkFault(PortVerdict verdict) {
    return verdict == PortVerdict::Busy || verdict == PortVerdict::NoPermission ||
           verdict == PortVerdict::NotUsable;
}

}  // namespace

QString PortAsGiven(const LinkOptions& link, const UpdaterCore& core) {
    if (!link.ports.empty()) return QString::fromStdString(link.ports.front());
    return QStringLiteral("COM%1").arg(static_cast<int>(core.comport()));
}

int NothingFoundCode(const UpdaterCore& core) {
    if (Interrupted()) return kInterrupted;
    const auto& findings = core.PortFindings();
    const bool linkFaults = !findings.empty() &&
                            std::all_of(findings.begin(), findings.end(), [](const PortFinding& f) {
                                return IsLinkFault(f.verdict);
                            });
    return linkFaults ? kLinkError : kNoDevice;
}

bool LogHas(const UpdaterCore& core, const QString& prefix) {
    const ActivityLog& log = core.Log();
    for (int line = 0; line < log.LineCount(); ++line) {
        if (log.LineAt(line).description.startsWith(prefix)) return true;
    }
    return false;
}

void RunRestoreTicks(UpdaterCore& core) {
    // The ticks run here, one after the other: the timer's own would nest into them.
    core.SetRefreshTimerEnabled(false);
    core.SetPaused(false);
    QElapsedTimer waited;
    waited.start();
    for (int tick = 0; tick < kRestoreTicks && core.State().PendingRestoreAfterUpdate &&
                       !Interrupted() && waited.elapsed() < kRestoreWaitMs;
         ++tick) {
        core.RefreshTimer_Timer();
    }
    core.SetPaused(true);
}

int OutcomeCode(const UpdaterCore& core, const UpdateMonitor& monitor, QString& summary) {
    using Verification = UpdateReport::Verification;
    const UpdateReport& report = core.LastUpdate();
    const ActivityLog& log = core.Log();
    const QString lastLine =
        log.LineCount() > 0 ? log.LineAt(log.LineCount() - 1).description : QString();
    if (!report.finished) {
        summary = lastLine;
        if (Interrupted()) return kInterrupted;
        if (LogHas(core, QStringLiteral("Failed to save the calibration backup"))) {
            return kFileError;
        }
        if (LogHas(core, QStringLiteral("Failed to update firmware: "))) return kFileError;
        if (report.deviceReset) {
            summary = QStringLiteral("the device did not answer after its restart");
            return kLinkError;
        }
        if (!core.IsConnected() && monitor.LastFailureStatus() == 0) return kLinkError;
        return monitor.FailureCode();
    }
    if (!report.restored) {
        summary = QStringLiteral("the configuration could not be written back (") + lastLine +
                  QLatin1Char(')');
        return monitor.FailureCode();
    }
    summary = report.verificationText;
    switch (report.verification) {
        case Verification::Verified:
            return report.reloaded ? static_cast<int>(kDone) : monitor.FailureCode();
        case Verification::Differences:
            return kMismatch;
        case Verification::Unreadable:
            return kLinkError;
        case Verification::NotRun:
            break;
    }
    return kFailed;
}

}  // namespace q8::cli
