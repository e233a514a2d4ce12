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
    journal.deviceType = state_.DeviceType;
    journal.serialNumber = state_.SavedSerialNumber;
    journal.address = state_.SavedAddress;
    journal.protocol = state_.SavedProtocol;
    journal.baudRateCode = state_.SavedBaudRateCode;
    journal.parity = state_.SavedParity;
    journal.angleOutputRange = state_.SavedAngleOutputRange;
    journal.angleOffsets = state_.SavedAngleOffsets;
    journal.damping = state_.SavedDamping;
    journal.directions = state_.SavedDirections;
    journal.calibrationTables = state_.CalibrationTables;
    journal.image = state_.FirmwareFileName;
    if (state_.TransferBaudCode >= 0) journal.transferBaudRateCode = state_.TransferBaudCode;

    // Two updates of one device within a second get a file each.
    const QDir folder(JournalFolder());
    QString path = folder.filePath(JournalFileName(journal.serialNumber, journal.created));
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = folder.filePath(
            JournalFileName(journal.serialNumber, journal.created)
                .replace(QStringLiteral(".json"), QStringLiteral("-%1.json").arg(n)));
    }

    const QString error = JournalWriterInUse()(path, JournalText(journal));
    ok = error.isEmpty();
    if (!ok) {
        LogActivity(QStringLiteral("Failed to save the calibration backup to ") + path +
                    QStringLiteral(": ") + error +
                    QStringLiteral(". The update stops before the flash is erased."));
        return;
    }
    state_.UpdateJournalPath = path;
    lastUpdate_.journalPath = path;
    journal_ = std::move(journal);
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
    }
}

}  // namespace q8
