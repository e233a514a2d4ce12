// q8ctl update and resume: the updater's firmware update on the terminal, with the journal on
// disk, the read-back after the restore, a progress bar or JSON events, and honest exit codes.
#include <QFileInfo>

#include "cli/commands.h"
#include "cli/monitored_session.h"
#include "cli/update_outcome.h"
#include "discovery/device_identity.h"
#include "update/built_in_image.h"

namespace q8::cli {

namespace {

constexpr std::uint8_t kFreshAddress = 127;
constexpr std::int32_t kFreshSerialNumber = 1;

bool IsFresh(const UpdaterCore& core) {
    return core.Address() == kFreshAddress && core.State().SerialNumber == kFreshSerialNumber;
}

// The journal belongs to the device: its type, and its serial number unless the device has
// lost its own in an update.
bool BelongsTo(const UpdateJournal& journal, const UpdaterCore& core) {
    return journal.deviceType == core.State().DeviceType &&
           (IsFresh(core) || journal.serialNumber == core.State().SerialNumber);
}

// Why an image file cannot be used; empty when it can.
QString ImageProblem(const QString& path) {
    const QFileInfo file(path);
    if (!file.exists()) return QStringLiteral("the image %1 does not exist").arg(path);
    if (!file.isFile()) return QStringLiteral("the image %1 is not a file").arg(path);
    QByteArray content;
    QString error;
    if (!ReadWholeFile(path, content, error)) return error;
    if (content.size() < static_cast<qsizetype>(kBuiltInFirmwareImageSize)) {
        return QStringLiteral("the image %1 is %2 bytes long; a firmware image is %3 bytes")
            .arg(path)
            .arg(content.size())
            .arg(kBuiltInFirmwareImageSize);
    }
    return {};
}

// Where a cut-off update left the device, when it moved it to a faster rate: the named journal's
// rate, or else the newest unfinished journal's that has one. The device was in the Standard
// protocol then, with the parity it had (none when it came from the Modbus protocol).
void LookFirstWhereLeft(UpdaterCore& core, const std::optional<StoredJournal>& named) {
    std::optional<UpdateJournal> journal;
    if (named) {
        journal = named->journal;
    } else {
        for (const StoredJournal& stored : UnfinishedJournals(core.JournalFolder())) {
            if (stored.journal.transferBaudRateCode) {
                journal = stored.journal;
                break;
            }
        }
    }
    if (!journal || !journal->transferBaudRateCode) return;
    constexpr std::int32_t kStandard = 0;
    constexpr std::int32_t kNoParity = 0;
    core.LookFirstAt(*journal->transferBaudRateCode, kStandard,
                     journal->protocol == kStandard ? journal->parity : kNoParity);
}

// After the first half (or a resume's start): the restore, and the result.
int FinishUpdateCommand(UpdaterCore& core, UpdateMonitor& monitor) {
    if (core.State().PendingRestoreAfterUpdate) RunRestoreTicks(core);
    const UpdateReport& report = core.LastUpdate();
    monitor.SetJournal(report.journalPath);
    if (report.finished) monitor.SetNewVersion(core.Shown(ValueLabel::Version));
    QString summary;
    const int code = OutcomeCode(core, monitor, summary);
    if (code == kInterrupted && report.flashTouched && !report.finished &&
        !report.journalPath.isEmpty()) {
        summary = QStringLiteral(
                      "interrupted before the restore; the backup is kept in %1, "
                      "'q8ctl resume %1' finishes the update")
                      .arg(report.journalPath);
    }
    if (code != kDone) TerminalView::Error(QStringLiteral("q8ctl: ") + summary);
    return monitor.Finish(code, summary);
}

}  // namespace

int RunUpdate(const LinkOptions& link, TerminalView::Options view, const UpdateOptions& update) {
    UpdateMonitor monitor(update.json, view.quiet,
                          link.ports.empty() ? QString() : QString::fromStdString(link.ports[0]));
    const QString image = update.image.empty()
                              ? QString()
                              : QFileInfo(QString::fromStdString(update.image)).absoluteFilePath();
    if (!image.isEmpty()) {
        if (const QString problem = ImageProblem(image); !problem.isEmpty()) {
            return Fail(monitor, kFileError, problem);
        }
    }
    return WithMonitoredSession(link, view, monitor, [&](CommandSession& session) {
        UpdaterCore& core = session.Core();
        UpdateMonitor& m = monitor;
        if (link.ports.empty()) m.SetPort(PortAsGiven(link, core));
        if (!session.Connect())
            return Fail(m, NothingFoundCode(core), QStringLiteral("nothing found"));
        m.SetSerialNumber(core.State().SerialNumber);
        m.SetOldVersion(core.Shown(ValueLabel::Version));
        if (update.fastestTransferBaudCode) {
            core.SetFastTransfer(true, *update.fastestTransferBaudCode);
        }
        if (core.State().DeviceType != SupportedDeviceType(core.Identity())) {
            return Fail(m, kRefused,
                        QStringLiteral("the device is of type %1; this program updates type %2")
                            .arg(core.State().DeviceType)
                            .arg(SupportedDeviceType(core.Identity())));
        }
        // A device cut off in an earlier update may hold no tables now: a new backup would
        // save nothing, and the journal is what still has them.
        for (const StoredJournal& stored : UnfinishedJournals(core.JournalFolder())) {
            if (BelongsTo(stored.journal, core)) {
                m.SetJournal(stored.path);
                return Fail(m, kFileError,
                            QStringLiteral("an earlier update of this device did not finish; its "
                                           "backup is %1. Run 'q8ctl resume %1' first.")
                                .arg(stored.path));
            }
        }
        if (!image.isEmpty()) {
            session.View().AnswerNextFile(image);
            core.Form_KeyDown(kKeyCodeControl);
        }
        core.cmdUpdateFirmware_Click();
        core.Form_KeyUp(kKeyCodeControl);
        if (!core.State().PendingFirmwareUpdate) {
            return Fail(m, kFileError, QStringLiteral("the image was not accepted"));
        }
        // The first half runs in a tick of its own (after a rescan the connection asked for).
        core.SetRefreshTimerEnabled(false);
        core.SetPaused(false);
        for (int tick = 0; tick < 10 && core.State().PendingFirmwareUpdate; ++tick) {
            if (Interrupted()) {
                core.SetPaused(true);
                return Fail(m, kInterrupted, QStringLiteral("interrupted before the update began"));
            }
            core.RefreshTimer_Timer();
        }
        core.SetPaused(true);
        if (core.State().PendingFirmwareUpdate) {
            return Fail(m, kLinkError, QStringLiteral("the device stopped answering"));
        }
        return FinishUpdateCommand(core, m);
    });
}

int RunResume(const LinkOptions& link, TerminalView::Options view, const std::string& journal,
              bool json) {
    UpdateMonitor monitor(json, view.quiet,
                          link.ports.empty() ? QString() : QString::fromStdString(link.ports[0]));
    std::optional<StoredJournal> named;
    if (!journal.empty()) {
        const QString path = QFileInfo(QString::fromStdString(journal)).absoluteFilePath();
        QByteArray content;
        QString error;
        if (!ReadWholeFile(path, content, error)) return Fail(monitor, kFileError, error);
        std::optional<UpdateJournal> parsed = ParseJournal(content, error);
        if (!parsed) {
            return Fail(monitor, kFileError,
                        QStringLiteral("%1 is not a usable update journal: %2").arg(path, error));
        }
        monitor.SetJournal(path);
        if (parsed->stage != UpdateJournal::Stage::Unfinished) {
            return Fail(
                monitor, kFileError,
                QStringLiteral("%1 records an update that %2: there is nothing to resume")
                    .arg(path, parsed->stage == UpdateJournal::Stage::Finished
                                   ? QStringLiteral("finished")
                                   : QStringLiteral("stopped before the flash was erased")));
        }
        named = StoredJournal{path, std::move(*parsed)};
    }
    return WithMonitoredSession(link, view, monitor, [&](CommandSession& session) {
        UpdaterCore& core = session.Core();
        UpdateMonitor& m = monitor;
        if (link.ports.empty()) m.SetPort(PortAsGiven(link, core));
        // A fast transfer cut off leaves the device at the faster rate: tried first.
        LookFirstWhereLeft(core, named);
        if (!session.Connect())
            return Fail(m, NothingFoundCode(core), QStringLiteral("nothing found"));
        m.SetOldVersion(core.Shown(ValueLabel::Version));
        std::optional<StoredJournal> chosen = named;
        if (!chosen) {
            for (const StoredJournal& stored : UnfinishedJournals(core.JournalFolder())) {
                if (BelongsTo(stored.journal, core)) {
                    chosen = stored;
                    break;
                }
            }
            if (!chosen) {
                m.SetSerialNumber(core.State().SerialNumber);
                return Fail(m, kFileError,
                            QStringLiteral("no unfinished update journal of the device found "
                                           "(serial %1, type %2) in %3")
                                .arg(core.State().SerialNumber)
                                .arg(core.State().DeviceType)
                                .arg(core.JournalFolder()));
            }
        } else if (!BelongsTo(chosen->journal, core)) {
            m.SetSerialNumber(core.State().SerialNumber);
            return Fail(m, kFileError,
                        QStringLiteral("%1 is the journal of serial %2 (type %3); the device found "
                                       "is serial %4 (type %5)")
                            .arg(chosen->path)
                            .arg(chosen->journal.serialNumber)
                            .arg(chosen->journal.deviceType)
                            .arg(core.State().SerialNumber)
                            .arg(core.State().DeviceType));
        }
        m.SetSerialNumber(chosen->journal.serialNumber);
        m.SetJournal(chosen->path);
        // A device that answers as freshly updated runs its new firmware: only the restore is
        // missing. Any other was cut off before its restart and may have no firmware left.
        core.ResumeFromJournal(*chosen, !IsFresh(core));
        return FinishUpdateCommand(core, m);
    });
}

}  // namespace q8::cli
