/*
 * Turns numeric codes into words by lookup in constant tables, without any changing state. Parity
 * and baud-rate codes are used directly as array indexes after a range check, while status codes
 * have gaps and are searched for. An unknown code gives a hexadecimal text, an empty text, a
 * default word or an exception, depending on the function.
 */
#include "core/code_texts.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace q8 {

namespace {

// Library results with a text of their own; every other code is shown as a number.
constexpr std::array<std::pair<std::int32_t, const char*>, 19> kStatusTexts{{
    {0, "Success"},
    {1, "Invalid command"},
    {2, "Command Locked"},
    {3, "Invalid Parameter"},
    {4, "Checksum error sent to the Q8"},
    {5, "Command Failed"},
    {7, "Flash erase error from Q8"},
    {8, "Flash program error from Q8"},
    {9, "Address out of range"},
    {128, "Invalid com port specified"},
    {129, "Failed to com port"},
    {130, "Generic com error"},
    {131, "Com port not open"},
    {132, "Failed to set com port timeout"},
    {133, "Failed to purge the com port"},
    {134, "Failed to clear com port error"},
    {135, "Invalid axis specified"},
    {136, "Failed to receive expected data"},
    {137, "Checksum error sent from the Q8"},
}};

// The position is the code, so reordering the words changes their meaning.
constexpr std::array<const char*, 5> kParityWords{"none", "odd", "even", "mark", "space"};

// Also indexed by code. The array size is kBaudRateCodeCount, so a new caption needs that count
// raised; raising it alone would leave a null pointer at the end.
constexpr std::array<const char*, kBaudRateCodeCount> kBaudRateCaptions{"115200", "57600", "38400",
                                                                        "19200", "9600"};

}  // namespace

// Code 6 is not in the table and gives "status returned = 0x6"; 138 gives 0x8A and -1 gives
// 0xFFFFFFFF. toUpper() applies to the digits alone, so the "0x" stays in lower case.
QString StatusText(std::int32_t code) {
    for (const auto& [known, text] : kStatusTexts) {
        if (known == code) return QString::fromLatin1(text);
    }
    // A negative code shows as its 32-bit two's complement.
    return QStringLiteral("status returned = 0x") +
           QString::number(static_cast<std::uint32_t>(code), 16).toUpper();
}

QString ParityText(std::int32_t code) {
    // The sign is tested before the cast, since a negative code would become a huge index.
    if (code < 0 || code >= static_cast<std::int32_t>(kParityWords.size())) return {};
    return QString::fromLatin1(kParityWords[static_cast<std::size_t>(code)]);
}

QString ProtocolText(std::int16_t code) {
    return code == 1 ? QStringLiteral("Modbus") : QStringLiteral("Standard");
}

QString BaudRateCaption(std::int32_t code) {
    if (code < 0 || code >= kBaudRateCodeCount) return {};
    return QString::fromLatin1(kBaudRateCaptions[static_cast<std::size_t>(code)]);
}

QString BaudRateMenuCaption(std::int32_t code) {
    // The range is tested here as well because BaudRateCaption would answer 5 with an empty text,
    // not with an exception.
    if (code < 0 || code >= kBaudRateCodeCount) {
        throw std::out_of_range("there is no baud-rate menu entry " + std::to_string(code));
    }
    return BaudRateCaption(code);
}

}  // namespace q8
