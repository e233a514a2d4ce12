// How an answer to the Set Address prompt (or q8ctl set address) is read, and which addresses a
// framing accepts. The answer is read the way the prompt has always read numbers, so that what
// technicians are used to typing keeps working: "12", " 12 ", "12.4", "1E1", "&HC", "&O14" and
// "12 abc" all mean 12.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace q8 {

// The leading number of the text: leading blanks, an optional sign, digits with an optional
// full stop (whatever the locale) and an optional exponent introduced by E or D; or "&H" with
// hexadecimal or "&O" with octal digits. Blanks between the characters are skipped and reading
// stops at the first character that cannot continue the number. A text without a leading
// number reads 0; a number too large for a double reads as an infinity of its sign.
double LeadingNumber(const QString& text);

// The new address the answer asks for under the framing in use, or nullopt when the answer is
// refused: Standard accepts 1 to 100 and 127, Modbus 1 to 247. Fractions go to the nearest
// whole number, halves to the even neighbour. A cancelled prompt is an empty answer.
std::optional<std::uint8_t> ReadNewAddress(const QString& answer, std::int32_t activeProtocol);

}  // namespace q8
