// q8ctl update and resume: the updater's firmware update on the terminal, with the journal on
// disk, the read-back after the restore, a progress bar or JSON events, and honest exit codes.
#include <QFileInfo>

#include "cli/commands.h"
#include "cli/image_refusal.h"
#include "cli/monitored_session.h"
#include "cli/update_outcome.h"
#include "cli/update_run.h"
#include "core/durable_file.h"
#include "core/program_identity.h"
#include "device/device_identity.h"
#include "update/image_gate.h"
#include "update/journal_match.h"

namespace q8::cli {

namespace {

// The unfinished journals that may be the connected device's: from its type and serial number
// as the device itself gave them (the window offers by the same rule).
std::vector<StoredJournal> JournalsOf(const DeviceSession& session) {
    const Connection& device = session.Device();
    return JournalsOfDevice(UnfinishedJournals(session.JournalFolder()),
                            device.Identity().deviceType, device.Identity().serialNumber,
                            device.Address());
}

bool IsFresh(const Connection& device) {
    return IsFreshDevice(device.Address(), device.Identity().serialNumber);
}

bool BelongsTo(const UpdateJournal& journal, const Connection& device) {
    return !JournalsOfDevice({StoredJournal{QString(), journal}}, device.Identity().deviceType,
                             device.Identity().serialNumber, device.Address())
                .empty();
}

// What q8ctl lets through: --raw an image without a checked header, --force an older one and
// one of the version the device runs. A resume writes the version the device runs too: its flash
// may be half written.
// Under a trusted key (the folders', and each --trust-key) an image must be signed by one unless
// --allow-unsigned; with none, q8ctl says that the image's origin was not checked.
ImagePolicy CommandImagePolicy(bool raw, bool force, bool resume,
                               const std::vector<std::string>& trustKeys, bool allowUnsigned) {
    ImagePolicy policy;
    TrustSource source = DefaultTrustSource();
    for (const std::string& key : trustKeys) source.files << QString::fromStdString(key);
    policy.trust.keys = LoadTrustKeys(source);
    policy.trust.allowUnsigned = allowUnsigned;
    policy.trust.noteUnchecked = true;
    policy.unchecked = raw ? ImagePermission::Allow : ImagePermission::Refuse;
    policy.older = force ? ImagePermission::Allow : ImagePermission::Refuse;
    policy.sameVersionFlashes = force || resume;
    return policy;
}

// A refusal with the option that would flash the image all the same, where there is one.
QString RefusalWithRemedy(const QString& text, ImageFinding finding) {
    switch (finding) {
        case ImageFinding::Headerless:
        case ImageFinding::NoCheck:
            return text + QStringLiteral("; --raw flashes it unchecked");
        case ImageFinding::Older:
            return text + QStringLiteral("; --force flashes it");
        default:
            return text;
    }
}

// The checks of the image that need no device, before any port is opened: a file that cannot be
// read is a file error (7); one that is not an image, is damaged or has no checked header (without
// --raw) is refused (8). nullopt: it may go on to the checks against the device. An image let
// through unchecked (--raw) is warned of here too when the log is quiet: -q keeps what must be
// said before the flash.
std::optional<int> RefuseImageEarly(UpdateMonitor& monitor, const QString& image,
                                    const ImagePolicy& policy, bool quiet) {
    const QString name = image.isEmpty() ? QStringLiteral("DEFAULT") : image;
    const FirmwareImageFile file = ReadFirmwareImage(name);
    if (file.outcome == FirmwareImageFile::Outcome::Missing) {
        return Fail(monitor, kFileError, QStringLiteral("the image %1 does not exist").arg(image));
    }
    if (file.outcome == FirmwareImageFile::Outcome::Unreadable) {
        return Fail(monitor, kFileError, file.error);
    }
    const ImageGateDecision decision = DecideImageGate(file, name, std::nullopt, policy);
    if (decision.verdict != ImageGateDecision::Verdict::Refused) {
        if (quiet) {
            for (const QString& warning : decision.warnings) {
                TerminalView::Error(QStringLiteral("q8ctl: ") + warning);
            }
        }
        return std::nullopt;
    }
    return Fail(monitor, ImageRefusalCode(decision.finding),
                RefusalWithRemedy(decision.text, decision.finding));
}

QString AbsoluteImagePath(const std::string& image) {
    return image.empty() ? QString() : QFileInfo(QString::fromStdString(image)).absoluteFilePath();
}

// Where a cut-off update left the device, when it moved it to a faster rate: the named journal's
// rate, or else the newest unfinished journal's that has one. The device was in the Standard
// protocol then, with the parity it had (none when it came from the Modbus protocol).
void LookFirstWhereLeft(DeviceSession& session, const std::optional<StoredJournal>& named) {
    std::optional<UpdateJournal> journal;
    if (named) {
        journal = named->journal;
    } else {
        for (const StoredJournal& stored : UnfinishedJournals(session.JournalFolder())) {
            if (stored.journal.transferBaudRateCode) {
                journal = stored.journal;
                break;
            }
        }
    }
    if (!journal || !journal->transferBaudRateCode) return;
    const LinkSettings& own = journal->record.link;
    session.LookFirstAt({own.address, Framing::Standard,
                         static_cast<BaudRate>(*journal->transferBaudRateCode),
                         own.framing == Framing::Standard ? own.parity : Parity::None});
}

// After the first half (or a resume's start): the restore, and the result.
int FinishUpdateCommand(UpdateRun& run, UpdateMonitor& monitor, std::chrono::seconds restartWait) {
    if (run.SecondHalfPending()) run.CompleteUpdate(restartWait);
    const UpdateReport& report = run.Report();
    monitor.SetJournal(report.journalPath);
    // The image stopped it before anything was changed.
    using ImageCheck = UpdateReport::ImageCheck;
    if (report.imageCheck == ImageCheck::Refused || report.imageCheck == ImageCheck::Declined) {
        return Fail(monitor, ImageRefusalCode(report.imageFinding),
                    RefusalWithRemedy(report.imageCheckText, report.imageFinding));
    }
    if (report.imageCheck == ImageCheck::NothingToDo) {
        monitor.SetNewVersion(run.VersionShown());
        return monitor.Finish(kDone, report.imageCheckText);
    }
    if (report.finished) monitor.SetNewVersion(run.VersionShown());
    QString summary;
    const int code = OutcomeCode(run, summary);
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
    monitor.SetRecovery(RecoveryFinderFor(link, update.restartWait, false));
    const QString image = AbsoluteImagePath(update.image);
    const ImagePolicy policy =
        CommandImagePolicy(update.raw, update.force, false, update.trustKeys, update.allowUnsigned);
    if (const std::optional<int> refused = RefuseImageEarly(monitor, image, policy, view.quiet)) {
        return *refused;
    }
    return WithMonitoredSession(link, view, monitor, [&](DeviceSession& session) {
        UpdateMonitor& m = monitor;
        if (link.ports.empty()) m.SetPort(PortAsGiven(link, session));
        if (!session.Connect()) return FailNothingFound(m, session);
        UpdateRun run(session, m);
        const Connection& device = session.Device();
        m.BeginRecord(RecordCommand::Update, device, PortAsGiven(link, session));
        m.SetSerialNumber(device.Identity().serialNumber);
        m.SetOldVersion(run.VersionShown());
        if (update.fastestTransferBaudCode) run.SetFastTransfer(*update.fastestTransferBaudCode);
        const int supported = SupportedDeviceType(ThisProgram());
        if (device.Identity().deviceType != supported) {
            return Fail(m, kRefused,
                        QStringLiteral("the device is of type %1; this program updates type %2")
                            .arg(device.Identity().deviceType)
                            .arg(supported));
        }
        // A device cut off in an earlier update may hold no tables now: a new backup would
        // save nothing, and the journal is what still has them.
        if (const std::vector<StoredJournal> pending = JournalsOf(session); !pending.empty()) {
            const StoredJournal& stored = pending.front();
            m.SetJournal(stored.path);
            return Fail(m, kFileError,
                        QStringLiteral("an earlier update of this device did not finish; its "
                                       "backup is %1. Run 'q8ctl resume %1' first.")
                            .arg(stored.path));
        }
        if (Interrupted()) {
            return Fail(m, kInterrupted, QStringLiteral("interrupted before the update began"));
        }
        // The first half needs the device connected with no rescan pending.
        if (!run.ConnectForUpdate([] { return !Interrupted(); })) {
            return Fail(m, Interrupted() ? static_cast<int>(kInterrupted) : kLinkError,
                        QStringLiteral("the device stopped answering"));
        }
        run.Procedure().NamePort(PortAsGiven(link, session));
        run.Procedure().RunFirstHalf(image, policy);
        return FinishUpdateCommand(run, m, update.restartWait);
    });
}

int RunResume(const LinkOptions& link, TerminalView::Options view, const ResumeOptions& resume) {
    const std::string& journal = resume.journal;
    UpdateMonitor monitor(resume.json, view.quiet,
                          link.ports.empty() ? QString() : QString::fromStdString(link.ports[0]));
    monitor.SetRecovery(RecoveryFinderFor(link, resume.restartWait, true));
    const QString image = AbsoluteImagePath(resume.image);
    const ImagePolicy policy =
        CommandImagePolicy(resume.raw, resume.force, true, resume.trustKeys, resume.allowUnsigned);
    if (!image.isEmpty()) {
        if (const std::optional<int> refused =
                RefuseImageEarly(monitor, image, policy, view.quiet)) {
            return *refused;
        }
    }
    std::optional<StoredJournal> named;
    if (!journal.empty()) {
        const QString path = QFileInfo(QString::fromStdString(journal)).absoluteFilePath();
        const FileReading reading = ReadWholeFile(path, FileKind::Journal);
        if (reading.outcome != FileReading::Outcome::Read) {
            return Fail(monitor, kFileError, reading.error);
        }
        QString error;
        std::optional<UpdateJournal> parsed = ParseJournal(reading.content, error);
        if (!parsed) {
            return Fail(monitor, kFileError,
                        QStringLiteral("%1 is not a usable update journal: %2").arg(path, error));
        }
        monitor.SetJournal(path);
        if (parsed->stage != UpdateJournal::Stage::Unfinished &&
            parsed->stage != UpdateJournal::Stage::LinkChanged) {
            return Fail(
                monitor, kFileError,
                QStringLiteral("%1 records an update that %2: there is nothing to resume")
                    .arg(path, parsed->stage == UpdateJournal::Stage::Finished
                                   ? QStringLiteral("finished")
                                   : QStringLiteral("stopped before the flash was erased")));
        }
        named = StoredJournal{path, std::move(*parsed)};
    }
    return WithMonitoredSession(link, view, monitor, [&](DeviceSession& session) {
        UpdateMonitor& m = monitor;
        if (link.ports.empty()) m.SetPort(PortAsGiven(link, session));
        // A fast transfer cut off leaves the device at the faster rate: tried first.
        LookFirstWhereLeft(session, named);
        if (!session.Connect()) return FailNothingFound(m, session);
        UpdateRun run(session, m);
        const Connection& device = session.Device();
        m.BeginRecord(RecordCommand::Resume, device, PortAsGiven(link, session));
        m.SetOldVersion(run.VersionShown());
        std::optional<StoredJournal> chosen = named;
        if (!chosen) {
            const std::vector<StoredJournal> candidates = JournalsOf(session);
            // A device that lost its serial number could be any of them: a guess would give it
            // another device's tables.
            if (candidates.size() > 1) {
                QStringList paths;
                for (const StoredJournal& stored : candidates) paths << stored.path;
                m.SetSerialNumber(device.Identity().serialNumber);
                return Fail(m, kFileError,
                            QStringLiteral("more than one unfinished update journal could be this "
                                           "device's (%1); name the one to resume: 'q8ctl resume "
                                           "JOURNAL'")
                                .arg(paths.join(QStringLiteral(", "))));
            }
            if (!candidates.empty()) chosen = candidates.front();
            if (!chosen) {
                m.SetSerialNumber(device.Identity().serialNumber);
                return Fail(m, kFileError,
                            QStringLiteral("no unfinished update journal of the device found "
                                           "(serial %1, type %2) in %3")
                                .arg(device.Identity().serialNumber)
                                .arg(device.Identity().deviceType)
                                .arg(session.JournalFolder()));
            }
        } else if (!BelongsTo(chosen->journal, device)) {
            m.SetSerialNumber(device.Identity().serialNumber);
            // The same command would find the same other device.
            m.SetRecovery(nullptr);
            return Fail(m, kFileError,
                        QStringLiteral("%1 is the journal of serial %2 (type %3); the device found "
                                       "is serial %4 (type %5)")
                            .arg(chosen->path)
                            .arg(chosen->journal.record.identity.serialNumber)
                            .arg(chosen->journal.record.identity.deviceType)
                            .arg(device.Identity().serialNumber)
                            .arg(device.Identity().deviceType));
        }
        m.SetSerialNumber(chosen->journal.record.identity.serialNumber);
        m.SetJournal(chosen->path);
        // A device that answers as freshly updated runs its new firmware: only the restore is
        // missing. Any other was cut off before its restart and may have no firmware left.
        if (JournalLock::HeldElsewhere(chosen->path)) {
            m.SetRecovery(nullptr);  // the update that holds it is the one to finish it
            return Fail(m, kFileError,
                        QStringLiteral("%1 is in use by another update").arg(chosen->path));
        }
        run.Procedure().NamePort(PortAsGiven(link, session));
        run.Procedure().ResumeFromJournal(*chosen, !IsFresh(device), {image, policy});
        return FinishUpdateCommand(run, m, resume.restartWait);
    });
}

}  // namespace q8::cli
