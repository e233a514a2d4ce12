// A device backup: what `q8ctl backup` saves and `q8ctl restore` writes back. It is the update
// journal's device part (identity, link settings, configuration, the nine calibration tables)
// under a kind and a format number of its own, written with the journal's JSON codec:
//
//   {"kind": "q8-device-backup", "format": 1, "created": ..., "identity": {...},
//    "device": {...}, "savedLink": {...}, "configuration": {...}, "calibrationTables": [...]}
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "update/update_journal.h"

namespace q8 {

struct DeviceBackup {
    UpdateJournal values;       // stage, image, outcome and verification unused
    QString version;            // firmware version text when it was saved (shown only)
    QString product;            // product text (shown only)
    QString calibrationStatus;  // "0x..." (shown only)
};

QByteArray BackupText(const DeviceBackup& backup);
// The backup in text, or nullopt with error saying what is wrong with it.
std::optional<DeviceBackup> ParseBackup(const QByteArray& text, QString& error);

}  // namespace q8
