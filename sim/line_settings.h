// Line settings as the devices see them: baud-rate code and parity code of the host's port.
#ifndef Q8SIM_LINE_SETTINGS_H
#define Q8SIM_LINE_SETTINGS_H

#include <chrono>
#include <optional>

struct termios;

namespace q8sim {

inline constexpr int kUnknownBaud = -1;
inline constexpr int kParityNone = 0;
inline constexpr int kParityOdd = 1;
inline constexpr int kParityEven = 2;
inline constexpr int kParityMark = 3;
inline constexpr int kParitySpace = 4;

struct LineSettings {
    int baudCode = kUnknownBaud;  // 0..4 = 115200, 57600, 38400, 19200, 9600
    int parity = kParityNone;     // 0..4 = none, odd, even, mark, space
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// Bits per second of a baud-rate code; nullopt for a code outside 0..4.
std::optional<int> bitsPerSecond(int baudCode);
// The code of a bit rate (115200 -> 0 ... 9600 -> 4); nullopt for any other rate.
std::optional<int> baudCodeOfRate(int bitsPerSecond);

// How long one byte takes on the wire: start bit, 8 data bits, parity bit if any, one stop bit.
std::chrono::nanoseconds byteTime(const LineSettings& settings);

// The host's settings as a pseudo-terminal's master side shows them. The pty keeps the speed,
// INPCK, PARODD and CMSPAR of the slave's settings but drops PARENB, so parity is inferred from
// INPCK (the host's serial layer sets it exactly when it uses a parity).
LineSettings settingsFromTermios(const termios& attributes);

}  // namespace q8sim

#endif
