// The update journal as the procedure uses it: written once the tables are backed up and before
// the flash commands are enabled, locked while in use, marked when the update ends, and kept
// unfinished (and offered for a restore) when the update could not finish.
#include <QDir>

#include "update/journal_behind.h"
#include "update/journal_match.h"
#include "update/update_procedure.h"

namespace q8 {

QString UpdateProcedure::PortOfUpdate() const {
    if (!portName_.isEmpty()) return JournalPortName(portName_);
    constexpr int kLastOnePort = 254;  // 0 and 255: every port, none in particular
    const int port = connection_.Port();
    return port >= 1 && port <= kLastOnePort ? QStringLiteral("COM%1").arg(port) : QString();
}

void UpdateProcedure::WriteUpdateJournal(bool& ok) {
    UpdateJournal journal;
    journal.created = QDateTime::currentDateTime();
    journal.record = RecordOfUpdate();
    journal.image = imageName_;
    if (transferBaudCode_ >= 0) journal.transferBaudRateCode = transferBaudCode_;
    // Nothing may be erased on the strength of values never read.
    if (!journal.record.complete) {
        ok = false;
        Log(
            QStringLiteral("The device's identity and configuration were not read whole: "
                           "nothing to back up. The update stops before the flash is "
                           "erased."));
        return;
    }

    if (!SaveJournal(std::move(journal))) {
        ok = false;
        return;
    }
    ok = true;
    Log(QStringLiteral("Saved calibration backup to ") + journalPath_);
}

bool UpdateProcedure::WriteLinkJournal() {
    UpdateJournal journal;
    journal.stage = UpdateJournal::Stage::LinkChanged;
    journal.created = QDateTime::currentDateTime();
    journal.record = connection_.Record();
    journal.record.link = saved_.link;
    journal.record.complete = false;
    journal.image = imageName_;
    return SaveJournal(std::move(journal));
}

bool UpdateProcedure::SaveJournal(UpdateJournal journal) {
    journal.port = PortOfUpdate();
    // A journal that could not be read back would leave nothing to restore from.
    QString path;
    QString error = SavedValuesProblem(journal.record);
    const bool rewrite = journal_ && !journalPath_.isEmpty();
    if (!error.isEmpty()) {
        error = QStringLiteral("the device reports a value out of range: ") + error;
    } else if (rewrite) {
        // The LinkChanged journal of this update becomes the whole one: same file, same lock.
        path = journalPath_;
        error = WriteJournalFile(journal);
    } else if (journals_.write) {
        path =
            QDir(JournalFolder())
                .filePath(JournalFileName(journal.record.identity.serialNumber, journal.created));
        error = journals_.write(path, JournalText(journal));
    } else {
        const JournalCreation created = CreateJournalFile(JournalFolder(), journal, Files());
        path = created.path;
        error = created.error;
    }
    if (!error.isEmpty()) {
        report_.journalUnwritable = true;
        Log(QStringLiteral("Failed to save the calibration backup to ") +
            (path.isEmpty() ? JournalFolder() : path) + QStringLiteral(": ") + error +
            QStringLiteral(". The update stops before the flash is erased."));
        return false;
    }
    journalPath_ = path;
    report_.journalPath = path;
    journalOnDisk_ = journal.stage;
    journal_ = std::move(journal);
    if (rewrite) return true;
    // Held until the journal is marked, or the update ends with it unfinished. The name is new:
    // nobody else can have taken it yet.
    QString lockError;
    journalLock_ = JournalLock::Acquire(path, &lockError);
    if (!journalLock_) {
        report_.journalUnwritable = true;
        Log(QStringLiteral("Failed to lock the calibration backup ") + path + QStringLiteral(": ") +
            lockError + QStringLiteral(". The update stops before the flash is erased."));
        MarkJournal(UpdateJournal::Stage::Abandoned, lockError, QString());
        return false;
    }
    return true;
}

void UpdateProcedure::EndUntouched(bool linkBack) {
    if (!journal_) {
        journalLock_.reset();
        return;
    }
    if (linkBack) {
        // Nothing was changed in the device: the journal is not needed for a restore.
        MarkJournal(UpdateJournal::Stage::Abandoned,
                    stopOutcome_.isEmpty() ? lastLine_ : stopOutcome_, QString());
        return;
    }
    const QString path = journalPath_;
    MarkJournal(UpdateJournal::Stage::LinkChanged,
                stopOutcome_.isEmpty() ? lastLine_ : stopOutcome_, QString());
    Log(QStringLiteral("The calibration backup ") + path +
        QStringLiteral(" keeps the link settings the device had, for a resume."));
}

bool UpdateProcedure::MarkJournal(UpdateJournal::Stage stage, const QString& outcome,
                                  const QString& verification) {
    if (!journal_ || journalPath_.isEmpty()) return false;
    journal_->stage = stage;
    journal_->ended = QDateTime::currentDateTime();
    // A resume on another port: the device is there now.
    journal_->port = PortOfUpdate();
    journal_->outcome = outcome;
    journal_->verification = verification;
    const QString error = WriteJournalFile(*journal_);
    if (!error.isEmpty()) {
        // The file keeps its last good content: an update that ended is then offered for a
        // restore again, which the operator can decline; the report says it is behind.
        Log(QStringLiteral("Failed to mark the calibration backup ") + journalPath_ +
            QStringLiteral(": ") + error +
            QStringLiteral(". The file keeps its previous content."));
        if (stage == UpdateJournal::Stage::Finished || stage == UpdateJournal::Stage::Abandoned) {
            Log(JournalBehindText(*report_.journalBehind));
        }
    }
    if (stage != UpdateJournal::Stage::Unfinished) ReleaseJournal();
    return error.isEmpty();
}

QString UpdateProcedure::WriteJournalFile(const UpdateJournal& journal) {
    const QString error = WriterInUse()(journalPath_, JournalText(journal));
    if (error.isEmpty()) {
        journalOnDisk_ = journal.stage;
        report_.journalBehind.reset();
    } else {
        report_.journalBehind =
            UpdateReport::JournalBehind{journalPath_, error, journal.stage, journalOnDisk_};
    }
    return error;
}

void UpdateProcedure::ReleaseJournal() {
    journalPath_.clear();
    journal_.reset();
    journalLock_.reset();
}

bool UpdateProcedure::TakeJournal(const StoredJournal& stored) {
    QString lockError;
    std::optional<JournalLock> lock = JournalLock::Acquire(stored.path, &lockError);
    report_ = {};
    if (!lock) {
        // Its folder is read-only, or another update holds it: nothing is touched.
        report_.journalUnwritable = true;
        Log(QStringLiteral("Calibration backup not restored: ") + lockError);
        return false;
    }
    journalLock_ = std::move(lock);
    const UpdateJournal& journal = stored.journal;
    TakeRecord(journal.record);
    imageName_ = journal.image;
    journalPath_ = stored.path;
    journal_ = journal;
    journalOnDisk_ = journal.stage;
    report_.journalPath = stored.path;
    Log(QStringLiteral("Restoring from calibration backup ") + stored.path);
    // The second half runs once the device is connected.
    host_.SetSecondHalfPending(true);
    return true;
}

void UpdateProcedure::KeepJournalForRestore() {
    const QString path = journalPath_;
    ReleaseJournal();
    if (path.isEmpty()) return;
    Log(QStringLiteral("The update did not finish: the calibration backup ") + path +
        QStringLiteral(" holds the device's configuration and calibration tables and is "
                       "kept for a restore."));
    // Asked now, not only at the next connection.
    host_.OfferRestore(path);
}

void UpdateProcedure::PutLinkBackFromJournal(const StoredJournal& stored) {
    QString lockError;
    std::optional<JournalLock> lock = JournalLock::Acquire(stored.path, &lockError);
    report_ = {};
    report_.linkOnly = true;
    if (!lock) {
        report_.journalUnwritable = true;
        Log(QStringLiteral("Calibration backup not restored: ") + lockError);
        return;
    }
    journalLock_ = std::move(lock);
    TakeRecord(stored.journal.record);
    journalPath_ = stored.path;
    journal_ = stored.journal;
    journalOnDisk_ = stored.journal.stage;
    report_.journalPath = stored.path;
    Log(QStringLiteral("The update recorded in %1 had changed only the device's link settings; "
                       "they are put back.")
            .arg(stored.path));
    BeginStep(UpdateStep::Comm);
    report_.linkRestored = PutLinkBack() && DeviceAnswersOnItsLink();
    if (!report_.linkRestored) {
        Log(
            QStringLiteral("The device could not be returned to its link settings; the "
                           "calibration backup is kept."));
        ReleaseJournal();
        return;
    }
    Log(QStringLiteral("The link settings were put back."));
    MarkJournal(UpdateJournal::Stage::Abandoned, QStringLiteral("The link settings were put back."),
                QString());
}

}  // namespace q8
