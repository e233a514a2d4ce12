// The update journal as the update uses it: written once the tables are backed up and before
// the flash commands are enabled, marked when the update ends.
#include <QDir>
#include <QFileInfo>

#include "core/updater_core.h"

namespace q8 {

JournalWriter UpdaterCore::JournalWriterInUse() const {
    if (environment_.writeJournal) return environment_.writeJournal;
    return [&calls = files_](const QString& path, const QByteArray& content) {
        return WriteFileAtomically(path, content, calls);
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
    // Nothing may be erased on the strength of values never read.
    if (!journal.record.complete) {
        ok = false;
        LogActivity(
            QStringLiteral("The device's identity and configuration were not read whole: "
                           "nothing to back up. The update stops before the flash is "
                           "erased."));
        return;
    }

    // Two updates of one device within a second get a file each.
    const QDir folder(JournalFolder());
    QString path =
        folder.filePath(JournalFileName(journal.record.identity.serialNumber, journal.created));
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = folder.filePath(
            JournalFileName(journal.record.identity.serialNumber, journal.created)
                .replace(QStringLiteral(".json"), QStringLiteral("-%1.json").arg(n)));
    }

    const QString error = JournalWriterInUse()(path, JournalText(journal));
    ok = error.isEmpty();
    if (!ok) {
        lastUpdate_.journalUnwritable = true;
        LogActivity(QStringLiteral("Failed to save the calibration backup to ") + path +
                    QStringLiteral(": ") + error +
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
