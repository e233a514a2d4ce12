// A device backup: what `q8ctl backup` saves and `q8ctl restore` writes back. It is a device
// record (identity, link settings, configuration, the nine calibration tables) under a kind and
// a format number of its own, written with the record's JSON codec:
//
//   {"kind": "q8-device-backup", "format": 1, "created": ..., "identity": {...},
//    "device": {...}, "savedLink": {...}, "configuration": {...}, "calibrationTables": [...]}
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "device/device_record.h"

namespace q8 {

struct DeviceBackup {
    QDateTime created;
    DeviceRecord record;
};

QByteArray BackupText(const DeviceBackup& backup);
// The backup in text, or nullopt with error saying what is wrong with it.
std::optional<DeviceBackup> ParseBackup(const QByteArray& text, QString& error);

}  // namespace q8
