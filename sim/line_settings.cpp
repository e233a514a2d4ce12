/*
 * Turns the serial settings of a host's port into codes, and codes into bit rates and byte
 * durations. One table serves both directions, so a rate and its code cannot drift apart.
 */
#include "sim/line_settings.h"

#include <termios.h>

#include <array>

namespace q8sim {
namespace {

struct BaudEntry {
    int bitsPerSecond;
    speed_t speed;
};
// A row's position is its code, so reordering rows renumbers the rates.
constexpr std::array<BaudEntry, 5> kBaudTable{{
    {115200, B115200},
    {57600, B57600},
    {38400, B38400},
    {19200, B19200},
    {9600, B9600},
}};

}  // namespace

std::optional<int> bitsPerSecond(int baudCode) {
    if (baudCode < 0 || baudCode >= static_cast<int>(kBaudTable.size())) return std::nullopt;
    return kBaudTable[static_cast<std::size_t>(baudCode)].bitsPerSecond;
}

std::optional<int> baudCodeOfRate(int rate) {
    for (std::size_t code = 0; code < kBaudTable.size(); ++code) {
        if (kBaudTable[code].bitsPerSecond == rate) return static_cast<int>(code);
    }
    return std::nullopt;
}

std::chrono::nanoseconds byteTime(const LineSettings& settings) {
    // An unknown code is timed as 9600, which also keeps the divisor nonzero. Code 4 without
    // parity gives 10 * 1'000'000'000 / 9600 = 1'041'666 ns, rounded down.
    const int rate = bitsPerSecond(settings.baudCode).value_or(9600);
    const long long bits = settings.parity == kParityNone ? 10 : 11;
    return std::chrono::nanoseconds(bits * 1'000'000'000LL / rate);
}

LineSettings settingsFromTermios(const termios& attributes) {
    LineSettings settings;
    const speed_t speed = cfgetospeed(&attributes);
    for (std::size_t code = 0; code < kBaudTable.size(); ++code) {
        // A speed missing from the table leaves baudCode at kUnknownBaud.
        if (kBaudTable[code].speed == speed) settings.baudCode = static_cast<int>(code);
    }
    if ((attributes.c_iflag & INPCK) == 0) {
        settings.parity = kParityNone;
    } else {
        const bool odd = (attributes.c_cflag & PARODD) != 0;
        // With CMSPAR set, PARODD selects mark or space instead of odd or even.
        if ((attributes.c_cflag & CMSPAR) != 0) {
            settings.parity = odd ? kParityMark : kParitySpace;
        } else {
            settings.parity = odd ? kParityOdd : kParityEven;
        }
    }
    return settings;
}

}  // namespace q8sim
