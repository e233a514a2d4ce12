// The values of a saved device record (an update journal or a device backup), each read with
// the range a device holds it in. A restore writes them to a device as they are: a value out
// of range would be cut to size on the way (a table entry of 70000 becomes 4464) and then look
// restored, so the whole record is refused instead, with the member and the reason. A missing
// member is refused too, never read as 0.
//
// Each Checked... reader takes the object that holds the member and its name, and gives the
// value or nullopt with problem set ("savedLink.parity is 6, not 0 to 4").
#pragma once

#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "device/device_record.h"
#include "device/link_settings.h"

namespace q8 {

// Integer bounds of the members, as a device holds them.
inline constexpr int kLowestAddress = 1;
inline constexpr int kHighestAddress = kLastModbusAddress;
inline constexpr int kHighestDirection = 1;
inline constexpr int kLowestDamping = 2;
inline constexpr int kHighestDamping = 5000;
// Offsets travel in thousandths of a degree as signed 32-bit numbers.
inline constexpr double kLargestOffset = 2147483.647;

// A whole number in low..high. `where` names the object for the message ("savedLink").
std::optional<std::int64_t> CheckedWhole(const QJsonObject& object, const QString& where,
                                         const QString& name, std::int64_t low, std::int64_t high,
                                         QString& problem);

std::optional<std::uint8_t> CheckedDeviceType(const QJsonObject& device, QString& problem);
std::optional<std::int32_t> CheckedSerialNumber(const QJsonObject& device, QString& problem);
std::optional<std::uint8_t> CheckedAddress(const QJsonObject& device, QString& problem);

// The settings of savedLink, each held as its library code ("protocol", "baudRateCode",
// "parity").
std::optional<Framing> CheckedProtocol(const QJsonObject& link, QString& problem);
std::optional<BaudRate> CheckedBaudRateCode(const QJsonObject& link, QString& problem);
std::optional<Parity> CheckedParityCode(const QJsonObject& link, QString& problem);

std::optional<std::int32_t> CheckedAngleOutputRange(const QJsonObject& configuration,
                                                    QString& problem);
std::optional<std::int16_t> CheckedDamping(const QJsonObject& configuration, QString& problem);
std::optional<std::array<double, 3>> CheckedAngleOffsets(const QJsonObject& configuration,
                                                         QString& problem);
std::optional<std::array<std::uint8_t, 3>> CheckedDirections(const QJsonObject& configuration,
                                                             QString& problem);

// The nine tables (index i1 * 3 + i2), 37 signed 16-bit entries each, held as 32-bit numbers.
std::optional<CalibrationTables> CheckedCalibrationTables(const QJsonObject& root,
                                                          QString& problem);

}  // namespace q8
