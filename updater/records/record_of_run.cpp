/*
 * Builds an update record out of two snapshots: the connection as it stood when the command began,
 * and the end state the caller fills in. StartOfRun takes the first; RecordOfRun merges both and
 * derives the version after, the failed step and the failed device command. OutcomeOfReport stands
 * apart: RecordOfRun copies the outcome it is given, so a caller that judges by the report must
 * ask for it first.
 */
#include "records/record_of_run.h"

#include "device/port_access.h"
#include "device/port_display_name.h"
#include "records/record_origin.h"

namespace q8 {

namespace {

// Without a default label a compiler can point out a step that has no word here; a value outside
// the list ends as the plain "step".
const char* StepWord(UpdateStep step) {
    switch (step) {
        case UpdateStep::Backup:
            return "backup";
        case UpdateStep::Enable:
            return "enable";
        case UpdateStep::Erase:
            return "erase";
        case UpdateStep::Download:
            return "download";
        case UpdateStep::Reset:
            return "reset";
        case UpdateStep::Reconnect:
            return "reconnect";
        case UpdateStep::Restore:
            return "restore";
        case UpdateStep::Reload:
            return "reload";
        case UpdateStep::Verify:
            return "verify";
        case UpdateStep::Comm:
            return "comm";
    }
    return "step";
}

// Where a run that did not end done stopped: "connect" when it never reached the procedure, the
// checks before the first step by their name, then the last step it began.
QString FailedStepOf(const UpdateReport* report) {
    using ImageCheck = UpdateReport::ImageCheck;
    if (report == nullptr) return QStringLiteral("connect");
    // The order matters: a refused or unreadable image is named even when a journal flag or a last
    // step is set too.
    if (report->imageUnreadable || report->imageCheck == ImageCheck::Refused ||
        report->imageCheck == ImageCheck::Declined) {
        return QStringLiteral("image check");
    }
    if (report->journalUnwritable) return QStringLiteral("journal");
    if (report->lastStep) return QLatin1String(StepWord(*report->lastStep));
    // Refused before its first step (another device type, an unfinished journal).
    return QStringLiteral("start");
}

// The version the device runs after the run: the one it answered with at the end when the run
// got that far, the one it had when nothing was erased, else not known.
QString VersionAfter(const RunStart& start, const RunEnd& end) {
    const UpdateReport* report = end.report;
    const bool reached = report != nullptr && (report->finished || report->alreadyWhole);
    if (reached && !end.versionNow.trimmed().isEmpty()) return end.versionNow.trimmed();
    // Past the erase the old version no longer holds, so the answer is empty. With versionBefore
    // "4.2" and no version answered at the end, a run that erased gives an empty text, one that
    // did not gives "4.2".
    if (report != nullptr && report->erased) return {};
    return start.versionBefore;
}

}  // namespace

RunStart StartOfRun(RecordCommand command, const Connection& connection, const QString& port) {
    RunStart start;
    start.command = command;
    start.time = QDateTime::currentDateTimeUtc();
    start.port = port.isEmpty() ? connection.PortName() : port;
    start.portName = PortDisplayName(connection.Port());
    const DeviceIdentity& identity = connection.Identity();
    // Type 0 counts as a device not identified: serial, type and version then stay unset, so a
    // zero serial is not recorded as a real one.
    if (identity.deviceType != 0) {
        start.serial = identity.serialNumber;
        start.deviceType = identity.deviceType;
        start.versionBefore = identity.version.trimmed();
    }
    return start;
}

UpdateRecord RecordOfRun(const RunStart& start, const RunEnd& end) {
    UpdateRecord record;
    FillOrigin(record);
    record.time = start.time;
    record.command = start.command;
    record.port = start.port;
    record.portName = start.portName;
    record.serial = end.serial ? end.serial : start.serial;
    record.deviceType = start.deviceType;
    record.versionBefore = start.versionBefore;
    record.versionAfter = VersionAfter(start, end);
    record.outcome = end.outcome;
    record.exitCode = end.exitCode;
    record.seconds = end.seconds;
    record.journal = end.journal;
    record.text = end.text;
    if (const UpdateReport* report = end.report) {
        if (report->image) record.image = *report->image;
        record.calibrationVerified = report->verification == UpdateReport::Verification::Verified;
        // The caller's journal path comes first; the report's only fills a gap.
        if (record.journal.isEmpty()) record.journal = report->journalPath;
        record.status = report->failedStep.status;
        if (report->failedStep.step != DeviceStep::None) {
            record.failedCommand = QLatin1String(DeviceStepName(report->failedStep.step));
        }
    }
    if (end.outcome == RecordOutcome::Failed) record.failedStep = FailedStepOf(end.report);
    return record;
}

RecordOutcome OutcomeOfReport(const UpdateReport& report) {
    using ImageCheck = UpdateReport::ImageCheck;
    if (report.imageCheck == ImageCheck::NothingToDo || report.alreadyWhole) {
        return RecordOutcome::Done;
    }
    // All four conditions must hold. A verified run with its link restored still fails when
    // journalPath is set and journalFinished is false; with an empty path there is no journal to
    // finish.
    const bool whole = report.verification == UpdateReport::Verification::Verified &&
                       report.linkRestored && !report.journalBehind &&
                       (report.journalFinished || report.journalPath.isEmpty());
    // A link-only run is judged by the link alone, whatever the verification and the journal say.
    if (report.linkOnly) return report.linkRestored ? RecordOutcome::Done : RecordOutcome::Failed;
    return whole ? RecordOutcome::Done : RecordOutcome::Failed;
}

}  // namespace q8
