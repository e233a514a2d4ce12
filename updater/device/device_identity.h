// The device type and firmware release this program is for, from its own version information.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "core/program_identity.h"

namespace q8 {

// The number in the comments field: the device type the built-in firmware is for (4).
std::uint8_t SupportedDeviceType(const ProgramIdentity& identity);

// Major version, a point and the minor version with two digits: "1.12".
QString CarriedFirmwareVersion(const ProgramIdentity& identity);

// A six-byte text field of a device (version, product): one character per byte, blanks at both
// ends removed (only blanks: a zero byte stays a character).
QString DeviceFieldText(const QByteArray& bytes);

// "0x" and the upper-case hexadecimal digits of a 16-bit value without leading zeros.
QString CalibrationStatusText(std::uint16_t status);

}  // namespace q8
