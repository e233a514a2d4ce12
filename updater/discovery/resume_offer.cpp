// An update that never reached its restore (the program ended, crashed or lost power in
// between, or the update failed after the erase) left an unfinished journal. When a device is
// connected that it belongs to, the operator is asked whether to restore from it; yes hands the
// journal to the update procedure (ResumeFromJournal).
#include "core/code_texts.h"
#include "core/updater_core.h"
#include "update/image_origin_text.h"
#include "update/journal_match.h"

namespace q8 {

void UpdaterCore::OfferJournalResume() {
    if (!connection_.Connected() || state_.PendingRestoreAfterUpdate || procedure_.JournalInUse()) {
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
         JournalsOfDevice(unfinished, connection_.Identity().deviceType,
                          connection_.Identity().serialNumber, connection_.Address())) {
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
    const DeviceRecord& record = journal.record;
    const QString question =
        journal.stage == UpdateJournal::Stage::LinkChanged
            ? QStringLiteral(
                  "An update or backup of the device with serial number %1 (address %2) "
                  "changed its link settings and did not finish.\r\nReturn it to %3, %4, "
                  "%5 now?")
                  .arg(record.identity.serialNumber)
                  .arg(record.link.address)
                  .arg(ProtocolText(static_cast<std::int16_t>(Code(record.link.framing))),
                       BaudRateMenuCaption(Code(record.link.baudRate)),
                       ParityText(Code(record.link.parity)))
            : QStringLiteral(
                  "An update of the device with serial number %1 (address %2) did not "
                  "finish.\r\nRestore its address, serial number, configuration and "
                  "calibration tables from the backup of %3 now?")
                  .arg(record.identity.serialNumber)
                  .arg(record.link.address)
                  .arg(journal.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!view_.AskYesNo(identity_.fileDescription, question, false)) {
        declinedJournals_ << stored.path;
        LogActivity(QStringLiteral("Calibration backup not restored: ") + stored.path);
        return;
    }
    // A device that does not answer as freshly updated was cut off before its restart.
    BeginRecord(RecordCommand::Resume, record.identity.serialNumber);
    procedure_.ResumeFromJournal(
        stored, !IsFreshDevice(connection_.Address(), connection_.Identity().serialNumber),
        {QString(), WindowImagePolicyWithTrustKeys()});
    EndRecordIfOver();
}

}  // namespace q8
