#include "device/link_settings.h"

namespace q8 {

namespace {

constexpr std::array<const char*, 2> kFramingTexts{"standard", "modbus"};
constexpr std::array<const char*, 5> kBaudRateTexts{"115200", "57600", "38400", "19200", "9600"};
constexpr std::array<const char*, 5> kParityTexts{"none", "odd", "even", "mark", "space"};

template <typename Setting, std::size_t N>
std::optional<Setting> OfCode(std::int32_t code) {
    if (code < 0 || code >= static_cast<std::int32_t>(N)) return std::nullopt;
    return static_cast<Setting>(code);
}

// A text form, or a code written as a number.
template <typename Setting, std::size_t N>
std::optional<Setting> OfText(const QString& text, const std::array<const char*, N>& forms) {
    const QString word = text.trimmed().toLower();
    for (std::size_t i = 0; i < N; ++i) {
        if (word == QLatin1String(forms[i])) return static_cast<Setting>(i);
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

QString Text(Framing framing) {
    return QLatin1String(kFramingTexts.at(static_cast<std::size_t>(framing)));
}
QString Text(BaudRate rate) {
    return QLatin1String(kBaudRateTexts.at(static_cast<std::size_t>(rate)));
}
QString Text(Parity parity) {
    return QLatin1String(kParityTexts.at(static_cast<std::size_t>(parity)));
}

std::optional<Framing> FramingOfText(const QString& text) {
    return OfText<Framing>(text, kFramingTexts);
}
std::optional<BaudRate> BaudRateOfText(const QString& text) {
    // "115200" is a text form, not the code 115200.
    return OfText<BaudRate>(text, kBaudRateTexts);
}
std::optional<Parity> ParityOfText(const QString& text) {
    return OfText<Parity>(text, kParityTexts);
}

QString Text(const LinkSettings& link) {
    return QStringLiteral("address %1, %2, %3, %4")
        .arg(static_cast<int>(link.address))
        .arg(Text(link.baudRate), Text(link.parity), Text(link.framing));
}

}  // namespace q8
