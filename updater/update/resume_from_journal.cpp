// An update that never reached its restore (the program ended, crashed or lost power in
// between, or the update failed after the erase) left an unfinished journal. When a device is
// connected that it belongs to, the operator is asked whether to restore from it; yes runs the
// update's second half with the journal's record, after writing the firmware again when the
// device was cut off before its restart.
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "update/journal_match.h"

namespace q8 {

void UpdaterCore::OfferJournalResume() {
    if (!journalOffers_ || !state_.IsConnected || state_.PendingRestoreAfterUpdate || journal_) {
        return;
    }
    std::vector<UnreadableJournal> unreadable;
    const std::vector<StoredJournal> unfinished =
        UnfinishedJournals(JournalFolder(), &unreadable, files_);
    // Each once: the connection step comes here again and again.
    for (const UnreadableJournal& damaged : unreadable) {
        const QString key = damaged.path + QLatin1Char('\n') + damaged.error;
        if (reportedJournals_.contains(key)) continue;
        reportedJournals_ << key;
        LogActivity(QStringLiteral("The calibration backup %1 cannot be read (%2); it is left as "
                                   "it is and not offered for a restore.")
                        .arg(damaged.path, damaged.error));
    }
    std::vector<StoredJournal> candidates;
    for (StoredJournal& stored :
         JournalsOfDevice(unfinished, state_.DeviceType, state_.SerialNumber, state_.Address)) {
        // Declined, or in use by another update right now.
        if (declinedJournals_.contains(stored.path) || JournalLock::HeldElsewhere(stored.path)) {
            continue;
        }
        candidates.push_back(std::move(stored));
    }
    if (candidates.empty()) return;
    // A device that lost its serial number could be any of them: a guess would give it another
    // device's tables.
    if (candidates.size() > 1) {
        QStringList paths;
        for (const StoredJournal& stored : candidates) paths << stored.path;
        const QString key = paths.join(QLatin1Char('\n'));
        if (reportedJournals_.contains(key)) return;
        reportedJournals_ << key;
        LogActivity(QStringLiteral("More than one unfinished update could be this device's; none "
                                   "is offered: ") +
                    paths.join(QStringLiteral(", ")));
        return;
    }
    const StoredJournal& stored = candidates.front();
    const UpdateJournal& journal = stored.journal;
    LogActivity(
        QStringLiteral("Found an unfinished update of serial number %1 from %2: %3")
            .arg(journal.record.identity.serialNumber)
            .arg(journal.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), stored.path));
    const QString question =
        QStringLiteral(
            "An update of the device with serial number %1 (address %2) did not "
            "finish.\r\nRestore its address, serial number, configuration and "
            "calibration tables from the backup of %3 now?")
            .arg(journal.record.identity.serialNumber)
            .arg(journal.record.link.address)
            .arg(journal.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!view_.AskYesNo(identity_.fileDescription, question, false)) {
        declinedJournals_ << stored.path;
        LogActivity(QStringLiteral("Calibration backup not restored: ") + stored.path);
        return;
    }
    // A device that does not answer as freshly updated was cut off before its restart.
    ResumeFromJournal(stored, !IsFreshDevice(state_.Address, state_.SerialNumber));
}

bool UpdaterCore::TakeJournal(const StoredJournal& stored) {
    QString lockError;
    std::optional<JournalLock> lock = JournalLock::Acquire(stored.path, &lockError);
    lastUpdate_ = {};
    if (!lock) {
        LogActivity(QStringLiteral("Calibration backup not restored: ") + lockError);
        return false;
    }
    journalLock_ = std::move(lock);
    const UpdateJournal& journal = stored.journal;
    TakeRecord(journal.record);
    state_.FirmwareFileName = journal.image;
    state_.UpdateJournalPath = stored.path;
    journal_ = journal;
    lastUpdate_.journalPath = stored.path;
    LogActivity(QStringLiteral("Restoring from calibration backup ") + stored.path);
    // The second half runs on the next tick that finds the device connected.
    state_.PendingRestoreAfterUpdate = true;
    return true;
}

void UpdaterCore::ResumeFromJournal(const StoredJournal& stored, bool rewriteFirmware) {
    if (!TakeJournal(stored)) return;
    if (!rewriteFirmware) return;
    // The restore waits for the new firmware.
    state_.PendingRestoreAfterUpdate = false;
    view_.ShowBusy(true);
    RunReportingFaults(log_, QStringLiteral("Failed to perform download: "), [&] {
        LogActivity(
            QStringLiteral("The update was cut off before the device restarted: its "
                           "firmware is written again before the restore."));
        if (!ToStandardProtocol()) return;
        QString imageError;
        if (!LoadFirmwareImage(imageError)) {
            lastUpdate_.imageUnreadable = true;
            LogActivity(QStringLiteral("Failed to update firmware: ") + imageError);
            return;
        }
        // Nothing is read from the device: its tables may be gone already.
        view_.BeginUpdateStep(UpdateStep::Enable);
        lastUpdate_.flashTouched = true;
        bool ok = false;
        EnableFlashCommands(ok);
        if (!ok) return;
        view_.BeginUpdateStep(UpdateStep::Erase);
        RewriteFlash();
    });
    state_.FlashErased = false;
    view_.ShowBusy(false);
    // The rewrite failed: the journal stays as it was, for another try.
    if (!state_.PendingRestoreAfterUpdate) {
        journal_.reset();
        journalLock_.reset();
        state_.UpdateJournalPath.clear();
    }
}

}  // namespace q8
