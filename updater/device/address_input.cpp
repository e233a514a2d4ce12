#include "device/address_input.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "device/link_settings.h"

namespace q8 {

namespace {

constexpr int kStandardUpperBound = kLastStandardAddress + 1;  // entries below this are accepted...
constexpr int kModbusUpperBound = kLastModbusAddress + 1;  // ...and kRestartAddress under either

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text without its blanks, as ASCII; reading stops at the first character outside ASCII,
// which can never continue a number.
std::string NonBlankAscii(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (IsBlank(c)) continue;
        if (c > 0x7F) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// "&H..." or "&O...": the digits after the prefix; no digits read 0.
double RadixNumber(const std::string& s, int radix) {
    double value = 0.0;
    for (std::size_t i = 2; i < s.size(); ++i) {
        const int digit = DigitValue(s[i]);
        if (digit >= radix) break;
        value = value * radix + digit;  // beyond 2^53 only the magnitude matters here
    }
    return value;
}

// Length of the run of decimal digits starting at i.
std::size_t DigitRun(const std::string& s, std::size_t i) {
    std::size_t n = 0;
    while (i + n < s.size() && IsDecimalDigit(s[i + n])) ++n;
    return n;
}

double DecimalNumber(const std::string& s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::string number;
    const std::size_t whole = DigitRun(s, i);
    number.append(s, i, whole);
    i += whole;
    std::size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        fraction = DigitRun(s, i + 1);
        number.push_back('.');
        number.append(s, i + 1, fraction);
        i += 1 + fraction;
    }
    if (whole == 0 && fraction == 0) return 0.0;  // no digits: no number

    // An exponent counts only when digits follow its letter (and optional sign).
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            if (s[j] == '-') exponent.push_back('-');
            ++j;
        }
        const std::size_t digits = DigitRun(s, j);
        if (digits > 0) {
            exponent.append(s, j, digits);
            number += exponent;
        }
    }

    double value = 0.0;
    const char* first = number.data();
    const char* last = first + number.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: which one shows in the exponent's sign.
        const bool tiny = number.find("e-") != std::string::npos;
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (error != std::errc() || end != last) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// Nearest whole number, halves to the even neighbour, whatever the rounding mode.
double RoundHalfToEven(double x) {
    const double below = std::floor(x);
    const double rest = x - below;
    if (rest > 0.5) return below + 1.0;
    if (rest < 0.5) return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace

double LeadingNumber(const QString& text) {
    const std::string s = NonBlankAscii(text);
    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'H' || s[1] == 'h') return RadixNumber(s, 16);
        if (s[1] == 'O' || s[1] == 'o') return RadixNumber(s, 8);
        return 0.0;
    }
    return DecimalNumber(s);
}

std::optional<std::uint8_t> ReadNewAddress(const QString& answer, std::int32_t activeProtocol) {
    const double number = LeadingNumber(answer);
    if (!std::isfinite(number)) return std::nullopt;
    const double entry = RoundHalfToEven(number);
    if (entry < 0.0 || entry > 255.0) return std::nullopt;
    const int address = static_cast<int>(entry);
    const int bound =
        activeProtocol == Code(Framing::Standard) ? kStandardUpperBound : kModbusUpperBound;
    if ((address >= 1 && address < bound) || address == kRestartAddress) {
        return static_cast<std::uint8_t>(address);
    }
    return std::nullopt;
}

}  // namespace q8
