// The words the updater shows and logs for status, parity, protocol and baud-rate codes.
#pragma once

#include <QString>
#include <cstdint>

namespace q8 {

// Text of a library result, e.g. 136 -> "Failed to receive expected data"; codes without a text
// give "status returned = 0x" and the code in upper-case hexadecimal.
QString StatusText(std::int32_t code);

// "none", "odd", "even", "mark", "space" for 0..4; empty text for any other code.
QString ParityText(std::int32_t code);

// "Modbus" for 1, "Standard" for every other value.
QString ProtocolText(std::int16_t code);

// Caption of the baud-rate menu entry of a code: "115200", "57600", "38400", "19200", "9600" for
// 0..4; empty text for any other code.
QString BaudRateCaption(std::int32_t code);

// The same caption, for a code that must have a menu entry: throws std::out_of_range ("there is
// no baud-rate menu entry 9") for any other code.
QString BaudRateMenuCaption(std::int32_t code);

inline constexpr int kBaudRateCodeCount = 5;

}  // namespace q8
