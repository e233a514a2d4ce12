// The record an update carries across: built from what was read from the device when the update
// began, and spread back into the values the restore writes when a journal or a backup is taken.
#include "core/updater_core.h"

namespace q8 {

DeviceRecord UpdaterCore::RecordOfUpdate(bool tablesRead) const {
    DeviceRecord record;
    record.identity.serialNumber = state_.SavedSerialNumber;
    record.identity.deviceType = state_.DeviceType;
    record.identity.version = Shown(ValueLabel::Version);
    record.identity.product = Shown(ValueLabel::ProductID);
    record.identity.calibrationStatus =
        CalibrationStatusFromText(Shown(ValueLabel::CalibrationStatus));
    record.link = {state_.SavedAddress, state_.SavedProtocol, state_.SavedBaudRateCode,
                   state_.SavedParity};
    record.configuration = {state_.SavedAngleOutputRange, state_.SavedAngleOffsets,
                            state_.SavedDamping, state_.SavedDirections};
    record.tables = state_.CalibrationTables;
    // Complete only with the identity and the whole configuration read on this connection, the
    // nine tables read in this update and a type that says what the device is.
    record.complete = tablesRead && state_.ConfigurationRead && state_.DeviceType != 0;
    return record;
}

void UpdaterCore::TakeRecord(const DeviceRecord& record) {
    state_.SavedAddress = record.link.address;
    state_.SavedSerialNumber = record.identity.serialNumber;
    state_.SavedProtocol = record.link.protocol;
    state_.SavedBaudRateCode = record.link.baudRateCode;
    state_.SavedParity = record.link.parity;
    state_.SavedAngleOutputRange = record.configuration.angleOutputRange;
    state_.SavedAngleOffsets = record.configuration.angleOffsets;
    state_.SavedDamping = record.configuration.damping;
    state_.SavedDirections = record.configuration.directions;
    state_.CalibrationTables = record.tables;
}

}  // namespace q8
