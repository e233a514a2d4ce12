/*
 * Converts the link enums to and from the library's integer codes and their text forms. Reading a
 * text compares it with what Text gives for each setting, so the words accepted follow the words
 * printed. The two templates hold the rules, and the public functions pick the enum and its array.
 */
#include "device/link_settings.h"

#include "core/code_texts.h"

namespace q8 {

namespace {

// The enum values run from 0 without gaps, so a range check is enough: of five rates, code 4
// becomes B9600, while 5 and -1 give nullopt.
template <typename Setting, std::size_t N>
std::optional<Setting> OfCode(std::int32_t code) {
    if (code < 0 || code >= static_cast<std::int32_t>(N)) return std::nullopt;
    return static_cast<Setting>(code);
}

// A text form, or a code written as a number.
template <typename Setting, std::size_t N>
std::optional<Setting> OfText(const QString& text, const std::array<Setting, N>& settings) {
    const QString word = text.trimmed().toLower();
    for (const Setting setting : settings) {
        // Text forms are tried before codes: "9600" matches here, "4" falls through to code 4, the
        // same rate, and "5" names nothing.
        if (word == Text(setting)) return setting;
    }
    bool isNumber = false;
    const int code = word.toInt(&isNumber);
    if (!isNumber) return std::nullopt;
    return OfCode<Setting, N>(code);
}

}  // namespace

std::optional<Framing> FramingOfCode(std::int32_t code) {
    return OfCode<Framing, kFramings.size()>(code);
}
std::optional<BaudRate> BaudRateOfCode(std::int32_t code) {
    return OfCode<BaudRate, kBaudRates.size()>(code);
}
std::optional<Parity> ParityOfCode(std::int32_t code) {
    return OfCode<Parity, kParities.size()>(code);
}

// The words are the window's (core/code_texts), the framing's in lower case.
QString Text(Framing framing) {
    return ProtocolText(static_cast<std::int16_t>(Code(framing))).toLower();
}
QString Text(BaudRate rate) {
    return BaudRateCaption(Code(rate));
}
QString Text(Parity parity) {
    return ParityText(Code(parity));
}

std::optional<Framing> FramingOfText(const QString& text) {
    return OfText(text, kFramings);
}
std::optional<BaudRate> BaudRateOfText(const QString& text) {
    // "115200" is a text form, not the code 115200.
    return OfText(text, kBaudRates);
}
std::optional<Parity> ParityOfText(const QString& text) {
    return OfText(text, kParities);
}

QString Text(const LinkSettings& link) {
    return QStringLiteral("address %1, %2, %3, %4")
        .arg(static_cast<int>(link.address))
        .arg(Text(link.baudRate), Text(link.parity), Text(link.framing));
}

}  // namespace q8
