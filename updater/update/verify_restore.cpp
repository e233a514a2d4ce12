// After a restore: the identity, configuration and the nine tables read back from the device and
// compared with the record the journal (or the backup) holds.
#include "core/code_texts.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

// Puts a failed read into the operator's words for the "cannot read the ..." message. A table's
// running index is split into row and column by 3, so index 7 reads "calibration table (2,1)". A
// step without a case here falls through to its general step name.
QString WhatFailed(const DeviceResult& result) {
    switch (result.step) {
        case DeviceStep::ReadIdentity:
            return QStringLiteral("serial number");
        case DeviceStep::ReadOutputRange:
            return QStringLiteral("angle output range");
        case DeviceStep::ReadOffsets:
            return QStringLiteral("angle offsets");
        case DeviceStep::ReadDamping:
            return QStringLiteral("damping");
        case DeviceStep::ReadDirections:
            return QStringLiteral("directions");
        case DeviceStep::ReadTable:
            return QStringLiteral("calibration table (%1,%2)")
                .arg(result.index / 3)
                .arg(result.index % 3);
        default:
            break;
    }
    return QString::fromLatin1(DeviceStepName(result.step));
}

}  // namespace

QString UpdateProcedure::VerifyRestoredDevice() {
    using Verification = UpdateReport::Verification;
    // Set before the comparison runs, because VerifyAgainstJournal changes it only once a full
    // record has been read and compared. Its early returns, for no journal or a failed read,
    // therefore leave Unreadable standing.
    report_.verification = Verification::Unreadable;
    report_.verificationText = VerifyAgainstJournal();
    return report_.verificationText;
}

// Stops at the first read that fails, puts that step's result in failed and returns nothing, so a
// caller never gets a partial record. On success failed is left as it was. Of the link only the
// address is filled in here.
std::optional<DeviceRecord> UpdateProcedure::ReadBackRecord(DeviceResult& failed,
                                                            TableOrder order) {
    const std::uint8_t deviceType = connection_.Identity().deviceType;
    Q8Device device = Device();
    DeviceRecord read;
    read.link.address = connection_.Address();
    read.identity.deviceType = deviceType;
    const DeviceRead<DeviceIdentity> identity = device.ReadIdentity();
    if (!identity.ok()) {
        failed = identity.result;
        return std::nullopt;
    }
    read.identity = identity.value;
    // The assignment above replaced the whole identity, so the type the connection knows is put in
    // again.
    read.identity.deviceType = deviceType;
    const DeviceRead<DeviceConfiguration> configuration = device.ReadConfiguration();
    if (!configuration.ok()) {
        failed = configuration.result;
        return std::nullopt;
    }
    read.configuration = configuration.value;
    const DeviceRead<CalibrationTables> tables = device.ReadTables(order);
    if (!tables.ok()) {
        failed = tables.result;
        return std::nullopt;
    }
    read.tables = tables.value;
    // Reached only when identity, configuration and tables have all been read.
    read.complete = true;
    return read;
}

QString UpdateProcedure::VerifyAgainstJournal() {
    using Verification = UpdateReport::Verification;
    if (!journal_) return QStringLiteral("Not verified: there is no calibration backup.");
    DeviceResult failed;
    const std::optional<DeviceRecord> read = ReadBackRecord(failed);
    if (!read) {
        // Kept in the report as well as in the text, so that the failing step and its status stay
        // available as values.
        report_.failedStep = failed;
        return QStringLiteral("Not verified: cannot read the %1: %2")
            .arg(WhatFailed(failed), StatusText(failed.status));
    }
    const QStringList differences = RecordDifferences(journal_->record, *read);
    if (differences.isEmpty()) {
        report_.verification = Verification::Verified;
        return QStringLiteral("Verified configuration and 9 calibration tables.");
    }
    report_.verification = Verification::Differences;
    return QStringLiteral("Verification found differences: ") +
           differences.join(QStringLiteral("; ")) + QStringLiteral(".");
}

}  // namespace q8
