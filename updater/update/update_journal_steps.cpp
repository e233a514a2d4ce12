// The update journal as the update uses it: written once the tables are backed up and before
// the flash commands are enabled, marked when the update ends.
#include <QDir>
#include <QFileInfo>

#include "core/updater_core.h"

namespace q8 {

JournalWriter UpdaterCore::JournalWriterInUse() const {
    if (environment_.writeJournal) return environment_.writeJournal;
    return [&calls = files_](const QString& path, const QByteArray& content) {
        return WriteFileAtomically(path, content, FileKind::Journal, calls);
    };
}

QString UpdaterCore::JournalFolder() const {
    return environment_.journalFolder.isEmpty() ? DefaultJournalFolder()
                                                : environment_.journalFolder;
}

void UpdaterCore::WriteUpdateJournal(bool& ok) {
    UpdateJournal journal;
    journal.created = QDateTime::currentDateTime();
    journal.record = RecordOfUpdate(true);
    journal.image = state_.FirmwareFileName;
    if (state_.TransferBaudCode >= 0) journal.transferBaudRateCode = state_.TransferBaudCode;
    // Nothing may be erased on the strength of values never read.
    if (!journal.record.complete) {
        ok = false;
        LogActivity(
            QStringLiteral("The device's identity and configuration were not read whole: "
                           "nothing to back up. The update stops before the flash is "
                           "erased."));
        return;
    }

    // A journal that could not be read back would leave nothing to restore from.
    QString path;
    QString error = SavedValuesProblem(journal.record);
    if (!error.isEmpty()) {
        error = QStringLiteral("the device reports a value out of range: ") + error;
    } else if (environment_.writeJournal) {
        path =
            QDir(JournalFolder())
                .filePath(JournalFileName(journal.record.identity.serialNumber, journal.created));
        error = environment_.writeJournal(path, JournalText(journal));
    } else {
        const JournalCreation created = CreateJournalFile(JournalFolder(), journal, files_);
        path = created.path;
        error = created.error;
    }
    ok = error.isEmpty();
    if (!ok) {
        lastUpdate_.journalUnwritable = true;
        LogActivity(QStringLiteral("Failed to save the calibration backup to ") +
                    (path.isEmpty() ? JournalFolder() : path) + QStringLiteral(": ") + error +
                    QStringLiteral(". The update stops before the flash is erased."));
        return;
    }
    state_.UpdateJournalPath = path;
    lastUpdate_.journalPath = path;
    journal_ = std::move(journal);
    // Held until the journal is marked, or the update ends with it unfinished. The name is new:
    // nobody else can have taken it yet.
    QString lockError;
    journalLock_ = JournalLock::Acquire(path, &lockError);
    if (!journalLock_) {
        ok = false;
        lastUpdate_.journalUnwritable = true;
        LogActivity(QStringLiteral("Failed to lock the calibration backup ") + path +
                    QStringLiteral(": ") + lockError +
                    QStringLiteral(". The update stops before the flash is erased."));
        MarkJournal(UpdateJournal::Stage::Abandoned, lockError, QString());
        return;
    }
    LogActivity(QStringLiteral("Saved calibration backup to ") + path);
}

void UpdaterCore::MarkJournal(UpdateJournal::Stage stage, const QString& outcome,
                              const QString& verification) {
    if (!journal_ || state_.UpdateJournalPath.isEmpty()) return;
    journal_->stage = stage;
    journal_->ended = QDateTime::currentDateTime();
    journal_->outcome = outcome;
    journal_->verification = verification;
    const QString error = JournalWriterInUse()(state_.UpdateJournalPath, JournalText(*journal_));
    if (!error.isEmpty()) {
        // The file keeps its last good content: an update that ended is then offered for a
        // restore again, which the operator can decline.
        LogActivity(QStringLiteral("Failed to mark the calibration backup ") +
                    state_.UpdateJournalPath + QStringLiteral(": ") + error +
                    QStringLiteral(". The file keeps its previous content."));
    }
    if (stage != UpdateJournal::Stage::Unfinished) {
        state_.UpdateJournalPath.clear();
        journal_.reset();
        journalLock_.reset();
    }
}

}  // namespace q8
