// An update that never reached its restore (the program ended, crashed or lost power in
// between) left an unfinished journal. When a device is connected that it belongs to, the
// operator is asked whether to restore from it; yes runs the update's second half with the
// journal's values and tables.
#include "core/fault_report.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

constexpr std::uint8_t kUpdatedDeviceAddress = 127;
constexpr std::int32_t kSerialNumberAfterUpdate = 1;

}  // namespace

void UpdaterCore::OfferJournalResume() {
    if (!journalOffers_ || !state_.IsConnected || state_.PendingRestoreAfterUpdate || journal_) {
        return;
    }
    // A freshly updated device has lost its serial number: any journal of its type may be its.
    const bool fresh =
        state_.Address == kUpdatedDeviceAddress && state_.SerialNumber == kSerialNumberAfterUpdate;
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
    for (const StoredJournal& stored : unfinished) {
        if (declinedJournals_.contains(stored.path)) continue;
        const UpdateJournal& journal = stored.journal;
        if (journal.deviceType != state_.DeviceType) continue;
        if (!fresh && journal.serialNumber != state_.SerialNumber) continue;

        LogActivity(
            QStringLiteral("Found an unfinished update of serial number %1 from %2: %3")
                .arg(journal.serialNumber)
                .arg(journal.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), stored.path));
        const QString question =
            QStringLiteral(
                "An update of the device with serial number %1 (address %2) did not "
                "finish.\r\nRestore its address, serial number, configuration and "
                "calibration tables from the backup of %3 now?")
                .arg(journal.serialNumber)
                .arg(journal.address)
                .arg(journal.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        if (!view_.AskYesNo(identity_.fileDescription, question, false)) {
            declinedJournals_ << stored.path;
            LogActivity(QStringLiteral("Calibration backup not restored: ") + stored.path);
            return;
        }
        TakeJournal(stored);
        return;
    }
}

void UpdaterCore::TakeJournal(const StoredJournal& stored) {
    const UpdateJournal& journal = stored.journal;
    state_.SavedAddress = journal.address;
    state_.SavedSerialNumber = journal.serialNumber;
    state_.SavedProtocol = journal.protocol;
    state_.SavedBaudRateCode = journal.baudRateCode;
    state_.SavedParity = journal.parity;
    state_.SavedAngleOutputRange = journal.angleOutputRange;
    state_.SavedAngleOffsets = journal.angleOffsets;
    state_.SavedDamping = journal.damping;
    state_.SavedDirections = journal.directions;
    state_.CalibrationTables = journal.calibrationTables;
    state_.FirmwareFileName = journal.image;
    state_.UpdateJournalPath = stored.path;
    journal_ = journal;
    lastUpdate_ = {};
    lastUpdate_.journalPath = stored.path;
    LogActivity(QStringLiteral("Restoring from calibration backup ") + stored.path);
    // The second half runs on the next tick that finds the device connected.
    state_.PendingRestoreAfterUpdate = true;
}

void UpdaterCore::ResumeFromJournal(const StoredJournal& stored, bool rewriteFirmware) {
    TakeJournal(stored);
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
}

}  // namespace q8
