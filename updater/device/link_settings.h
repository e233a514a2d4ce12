// How a device is reached on its port: its address, the framing, the baud rate and the parity.
// The three settings are enums, defined here once for the whole updater; each has one text form
// (the word q8ctl takes and prints, the JSON members carry) and the library's code, which is the
// value the device libraries, the settings file and the journals hold.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace q8 {

enum class Framing : std::int32_t { Standard = 0, Modbus = 1 };
enum class BaudRate : std::int32_t { B115200 = 0, B57600 = 1, B38400 = 2, B19200 = 3, B9600 = 4 };
enum class Parity : std::int32_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

inline constexpr std::array<Framing, 2> kFramings{Framing::Standard, Framing::Modbus};
// Fastest first, the order of the library's codes.
inline constexpr std::array<BaudRate, 5> kBaudRates{BaudRate::B115200, BaudRate::B57600,
                                                    BaudRate::B38400, BaudRate::B19200,
                                                    BaudRate::B9600};
inline constexpr std::array<Parity, 5> kParities{Parity::None, Parity::Odd, Parity::Even,
                                                 Parity::Mark, Parity::Space};

// The library's code of a setting.
constexpr std::int32_t Code(Framing framing) {
    return static_cast<std::int32_t>(framing);
}
constexpr std::int32_t Code(BaudRate rate) {
    return static_cast<std::int32_t>(rate);
}
constexpr std::int32_t Code(Parity parity) {
    return static_cast<std::int32_t>(parity);
}

// The setting of a library code; nullopt for a code that names none.
std::optional<Framing> FramingOfCode(std::int32_t code);
std::optional<BaudRate> BaudRateOfCode(std::int32_t code);
std::optional<Parity> ParityOfCode(std::int32_t code);

// The one text form: "standard", "modbus"; "115200" ... "9600"; "none", "odd", "even", "mark",
// "space".
QString Text(Framing framing);
QString Text(BaudRate rate);
QString Text(Parity parity);

// The setting a text form names, or its code ("0".."4"); nullopt when it names none.
std::optional<Framing> FramingOfText(const QString& text);
std::optional<BaudRate> BaudRateOfText(const QString& text);
std::optional<Parity> ParityOfText(const QString& text);

constexpr std::int32_t BitsPerSecond(BaudRate rate) {
    constexpr std::array<std::int32_t, 5> kBits{115200, 57600, 38400, 19200, 9600};
    return kBits[static_cast<std::size_t>(rate)];
}

// Addresses with a meaning of their own: any device on the line answers 126, and a device
// answers at 127, at 9600 baud, in the Standard framing without parity right after a firmware
// update (its restart link).
inline constexpr std::uint8_t kAnyDeviceAddress = 0x7E;
inline constexpr std::uint8_t kRestartAddress = 127;
// The addresses a device may be given: 1..100 and 127 in the Standard framing, 1..247 in Modbus.
inline constexpr int kLastStandardAddress = 100;
inline constexpr int kLastModbusAddress = 247;

struct LinkSettings {
    std::uint8_t address = 0;
    Framing framing = Framing::Standard;
    BaudRate baudRate = BaudRate::B115200;
    Parity parity = Parity::None;
    friend bool operator==(const LinkSettings&, const LinkSettings&) = default;
};

inline constexpr LinkSettings kRestartLink{kRestartAddress, Framing::Standard, BaudRate::B9600,
                                           Parity::None};

// "address 17, 9600, even, modbus"
QString Text(const LinkSettings& link);

}  // namespace q8
