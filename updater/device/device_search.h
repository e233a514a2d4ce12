// The search for any device on a port: at each setting (framing, rate, parity) the port is
// opened and one identity read goes to the any-device address. Every device answers that read
// at once in both framings, with its own address in the reply's first byte, so one probe a
// setting covers every address. Bytes that make no valid frame, or a second answer behind the
// first, mean several devices on the line: a roll call at that setting tells their addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/device_library_api.h"
#include "device/link_settings.h"

namespace q8 {

// How long a device has to start its answer to a probe (the library's resting time-out).
inline constexpr std::uint32_t kSearchTimeoutMs = 150;
// Q8_Send's attempts at a request that is not answered.
inline constexpr int kLibraryAttempts = 2;

// The identity reply's length in a framing.
std::uint32_t IdentityReplyLength(Framing framing);
// The reply's time on the wire at the setting: a start bit, 8 data bits, the parity bit when
// there is one, a stop bit, rounded up to whole milliseconds.
std::uint32_t FrameTimeMs(const LinkSettings& setting, std::uint32_t length);
// How long one attempt of a probe listens: the time-out and the reply's frame time.
std::uint32_t AnswerWindowMs(const LinkSettings& setting, std::uint32_t timeoutMs);

// Every setting (2 framings x 5 rates x 5 parities), likely ones first: without parity before
// even and odd before mark and space; at each parity the factory's 115200 and the restart
// link's 9600 first, then 19200, 38400 and 57600; Standard before Modbus.
std::vector<LinkSettings> EverySetting();

enum class ProbeAnswer {
    Silent,       // nothing, or too little to be a reply
    Device,       // one device's identity
    Garbled,      // bytes that make no valid frame, or a second answer: several devices
    PortRefused,  // the port could not be opened at the setting
};

struct SearchProbe {
    LinkSettings setting;  // address: kAnyDeviceAddress
    ProbeAnswer answer = ProbeAnswer::Silent;
    Q8StatusCode status = 0;
    int attempts = 0;               // the attempts the library made at most
    std::uint32_t windowMs = 0;     // one attempt's answer window
    std::uint32_t FloorMs() const;  // attempts x window
};

struct SearchResult {
    enum class Outcome {
        Found,            // link names the device (the first the roll call named, if several)
        NothingAnswered,  // every setting was tried
        PortNotOpened,    // the port could not be opened: nothing more was tried
        Stopped,          // keepGoing said no
    };
    Outcome outcome = Outcome::NothingAnswered;
    LinkSettings link;                    // Found: the setting and the device's address
    std::vector<std::uint8_t> addresses;  // Found: every address that answered (a roll call's)
    std::vector<SearchProbe> probes;      // in the order tried
    Q8StatusCode openStatus = 0;          // PortNotOpened: the library's status

    bool Found() const { return outcome == Outcome::Found; }
    // The sum of the probes' floors: what the search cannot take less than.
    std::uint64_t FloorMs() const;
};

// Tries the settings in their order on the port until a device answers; keepGoing is asked
// before each probe. The port is left open at the setting the device was found at, else at the
// last one tried.
SearchResult SearchForDevice(DeviceLibraryApi& library, std::uint8_t port,
                             const std::vector<LinkSettings>& settings,
                             const std::function<bool()>& keepGoing,
                             std::uint32_t timeoutMs = kSearchTimeoutMs);

}  // namespace q8
