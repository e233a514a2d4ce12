// What a device holds that an update must carry across, as values: how it is reached (link
// settings), who it is (identity), how it is set up (configuration) and its nine calibration
// tables. A DeviceRecord is complete only when every part of it was read from the device (or from
// a file that held every part); an incomplete record is never journaled, written into a device or
// compared as verified.
//
// One JSON codec writes a record into an object and reads it back; the update journal and the
// device backup file each wrap a record with members of their own:
//
//   "device": {"deviceType", "serialNumber", "address"},
//   "savedLink": {"protocol", "baudRateCode", "parity"}   (the settings' library codes),
//   "configuration": {"angleOutputRange", "angleOffsets", "damping", "directions"},
//   "calibrationTables": [9 x [37 numbers]],
//   "identity": {"version", "product", "calibrationStatus"}   (shown only; optional when read)
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

#include "device/link_settings.h"

namespace q8 {

inline constexpr int kCalibrationTableCount = 9;
inline constexpr int kCalibrationTableEntries = 37;
using CalibrationTable = std::array<std::int32_t, kCalibrationTableEntries>;
// Table (i1, i2) is [i1 * 3 + i2].
using CalibrationTableSet = std::array<CalibrationTable, kCalibrationTableCount>;
using CalibrationTables = CalibrationTableSet;

struct DeviceIdentity {
    std::int32_t serialNumber = 0;
    std::uint8_t deviceType = 0;
    QString version;  // the version and product texts as shown (blanks at the ends removed)
    QString product;
    std::uint16_t calibrationStatus = 0;
};

struct DeviceConfiguration {
    std::int32_t angleOutputRange = 0;  // the device's one-byte range code
    std::array<double, 3> angleOffsets{};
    std::int16_t damping = 0;
    std::array<std::uint8_t, 3> directions{};
};

struct DeviceRecord {
    DeviceIdentity identity;
    LinkSettings link;
    DeviceConfiguration configuration;
    CalibrationTables tables{};
    bool complete = false;
};

// Offsets go to the device in thousandths of a degree.
inline constexpr double kOffsetTolerance = 0.0015;

// What differs between a record and what was read back from the device: address, serial number,
// configuration and tables (the link settings are compared by whoever put them back). Empty when
// they are the same. Offsets written and read back may differ by the rounding of their encoding
// (offsetTolerance); two reads of the same device give the same bytes (kSameReading).
inline constexpr double kSameReading = 0.0;
QStringList RecordDifferences(const DeviceRecord& saved, const DeviceRecord& read,
                              double offsetTolerance = kOffsetTolerance);

// The record's members written into root (see above).
void WriteRecord(const DeviceRecord& record, QJsonObject& root);
// The record held in root, complete, or nullopt with error saying what is missing or out of
// range.
std::optional<DeviceRecord> ReadRecord(const QJsonObject& root, QString& error);

// Why the record could not be read back from its file as it is (a value out of the range a device
// holds it in), or empty. A record that could not be read again is not one to erase a flash on.
QString SavedValuesProblem(const DeviceRecord& record);

// "0x1A" for 26; 0 when the text is not one.
std::uint16_t CalibrationStatusFromText(const QString& text);

}  // namespace q8
