// q8ctl backup and restore: a device's identity, link settings, configuration and nine
// calibration tables saved to a file and written back, with the same read-back as an update.
#include <QFileInfo>

#include "cli/commands.h"
#include "cli/monitored_session.h"
#include "cli/update_outcome.h"
#include "cli/update_run.h"
#include "core/durable_file.h"
#include "update/journal_behind.h"
#include "update/journal_match.h"

namespace q8::cli {

namespace {

// Saves a connected device's record to a file, or writes such a file back to a device, and reports
// the outcome through a monitor. Both commands prepare the monitor first and then pass their work
// as a callback to a shared helper, which runs it only once a device has answered. Backup checks
// the values it read before it writes the file; restore checks the file, then the device's type
// and serial number, before it changes the device. The serial number defined here marks a device
// that may take any backup's number without being forced.
constexpr std::int32_t kFreshSerialNumber = 1;

// A monitored session connected to the device; command(session, run) runs only when one
// answered.
template <typename Command>
int WithBackupSession(const LinkOptions& link, TerminalView::Options view, UpdateMonitor& monitor,
                      Command&& command) {
    return WithMonitoredSession(link, view, monitor, [&](DeviceSession& session) {
        if (link.ports.empty()) monitor.SetPort(PortAsGiven(link, session));
        if (!session.Connect()) return FailNothingFound(monitor, session);
        monitor.SetSerialNumber(session.Device().Identity().serialNumber);
        UpdateRun run(session, monitor);
        return command(session, run);
    });
}

// A backup that returned nothing: why, with the code that says it.
int FailBackup(UpdateMonitor& monitor, const UpdateReport& report) {
    if (Interrupted()) {
        return Fail(monitor, kInterrupted,
                    QStringLiteral("the device could not be read whole; nothing was written"));
    }
    if (report.backupDisagreed) {
        // Answers that change from one read to the next: the line is not to be trusted.
        return Fail(monitor, kLinkError,
                    QStringLiteral("no two reads of the device's configuration and calibration "
                                   "tables agreed; nothing was written"));
    }
    if (report.journalUnwritable) {
        return Fail(monitor, kFileError,
                    QStringLiteral("the device's link settings could not be journaled before "
                                   "their change; nothing was written"));
    }
    return Fail(monitor, FailureCodeOf(report),
                QStringLiteral("the device could not be read whole; nothing was written"));
}

// Only the first port of the list is reported; an empty string means that none was given.
QString PortOption(const LinkOptions& link) {
    return link.ports.empty() ? QString() : QString::fromStdString(link.ports.front());
}

}  // namespace

int RunBackup(const LinkOptions& link, TerminalView::Options view, const std::string& out,
              bool json) {
    UpdateMonitor monitor(json, view.quiet, PortOption(link));
    // A backup cut off with the link changed leaves its link journal: the way back names it.
    monitor.SetRecovery(RecoveryFinderFor(link, kDefaultRestartWait, false));
    const QString path = QFileInfo(QString::fromStdString(out)).absoluteFilePath();
    monitor.SetResultMember(QStringLiteral("file"), path);
    return WithBackupSession(link, view, monitor, [&](DeviceSession& session, UpdateRun& run) {
        // A device an earlier update or backup left unfinished is not as its master knows it
        // (its link, or all it holds): its journal has what a new backup would miss.
        const Connection& device = session.Device();
        const std::vector<StoredJournal> pending = JournalsOfDevice(
            UnfinishedJournals(session.JournalFolder()), device.Identity().deviceType,
            device.Identity().serialNumber, device.Address());
        if (!pending.empty()) {
            return Fail(monitor, kFileError,
                        QStringLiteral("an earlier update or backup of this device did not "
                                       "finish; its journal is %1. Run 'q8ctl resume %1' first.")
                            .arg(pending.front().path));
        }
        run.Procedure().NamePort(PortAsGiven(link, session));
        const std::optional<DeviceBackup> backup = run.Procedure().BackUp();
        const UpdateReport& report = run.Report();
        if (!backup) return FailBackup(monitor, report);
        // A backup that restore would refuse is no backup: say so before writing it.
        if (const QString problem = SavedValuesProblem(backup->record); !problem.isEmpty()) {
            return Fail(monitor, kFileError,
                        QStringLiteral("the device reports a value out of range (%1); nothing "
                                       "was written to %2")
                            .arg(problem, path));
        }
        const QString error = WriteFileAtomically(path, BackupText(*backup), FileKind::Backup);
        if (!error.isEmpty()) {
            return Fail(monitor, kFileError,
                        QStringLiteral("cannot write the backup %1: %2").arg(path, error));
        }
        session.LogActivity(QStringLiteral("Saved device backup to ") + path);
        // Saved, but the device is not where its own master looks for it.
        if (!report.linkRestored) {
            return Fail(monitor, kLinkError,
                        QStringLiteral("saved the backup to %1, but the device could not be "
                                       "returned to its link settings; the journal %2 keeps "
                                       "them for 'q8ctl resume'")
                            .arg(path, report.journalPath));
        }
        // Saved, and the device is back, but its link journal still reads as open.
        if (report.journalBehind) {
            return Fail(monitor, kFileError,
                        QStringLiteral("saved the backup to %1. ").arg(path) +
                            JournalBehindText(*report.journalBehind));
        }
        return monitor.Finish(kDone, QStringLiteral("saved serial number %1 to %2")
                                         .arg(backup->record.identity.serialNumber)
                                         .arg(path));
    });
}

int RunRestore(const LinkOptions& link, TerminalView::Options view, const std::string& file,
               bool force, bool json) {
    UpdateMonitor monitor(json, view.quiet, PortOption(link));
    const QString path = QFileInfo(QString::fromStdString(file)).absoluteFilePath();
    monitor.SetResultMember(QStringLiteral("file"), path);
    const FileReading reading = ReadWholeFile(path, FileKind::Backup);
    if (reading.outcome != FileReading::Outcome::Read) {
        return Fail(monitor, kFileError, reading.error);
    }
    QString error;
    const std::optional<DeviceBackup> backup = ParseBackup(reading.content, error);
    if (!backup) {
        return Fail(monitor, kFileError,
                    QStringLiteral("%1 is not a usable device backup: %2").arg(path, error));
    }
    return WithBackupSession(link, view, monitor, [&](DeviceSession& session, UpdateRun& run) {
        monitor.BeginRecord(RecordCommand::Restore, session.Device(), PortAsGiven(link, session));
        const DeviceIdentity& values = backup->record.identity;
        const DeviceIdentity& found = session.Device().Identity();
        if (values.deviceType != found.deviceType) {
            return Fail(monitor, kFileError,
                        QStringLiteral("%1 is the backup of a device of type %2; the device found "
                                       "is of type %3")
                            .arg(path)
                            .arg(values.deviceType)
                            .arg(found.deviceType));
        }
        // The restore writes the serial number too: another device would take this one's.
        if (values.serialNumber != found.serialNumber && found.serialNumber != kFreshSerialNumber &&
            !force) {
            return Fail(monitor, kFileError,
                        QStringLiteral("%1 is the backup of serial number %2; the device found is "
                                       "serial number %3 (--force writes it anyway)")
                            .arg(path)
                            .arg(values.serialNumber)
                            .arg(found.serialNumber));
        }
        run.Procedure().RestoreBackup(*backup);
        QString summary;
        const int code = OutcomeCode(run, summary);
        if (code != kDone) TerminalView::Error(QStringLiteral("q8ctl: ") + summary);
        // Read back equal: the device now holds the backup's serial number (--force).
        if (code == kDone) monitor.SetSerialNumber(values.serialNumber);
        return monitor.Finish(code, summary);
    });
}

}  // namespace q8::cli
