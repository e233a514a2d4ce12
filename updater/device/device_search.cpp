#include "device/device_search.h"

#include <array>

namespace q8 {

namespace {

constexpr std::uint8_t kIdentityCommand = 0x8E;
constexpr std::uint32_t kStandardIdentityReply = 22;
constexpr std::uint32_t kModbusIdentityReply = 24;
constexpr std::uint8_t kModbusFunction = 0x6E;
constexpr std::uint32_t kLongestRequest = 6;
constexpr std::uint8_t kRollCallCapacity = 63;
// A second device's answer behind the first: it starts within this much after the first ended.
constexpr std::uint32_t kSecondAnswerGapMs = 5;

// The identity read to the any-device address, in the setting's framing.
std::uint32_t BuildIdentityRequest(DeviceLibraryApi& library, Framing framing,
                                   std::array<std::uint8_t, kLongestRequest>& request) {
    request[0] = kAnyDeviceAddress;
    if (framing == Framing::Standard) {
        request[1] = 0x01;  // the length: the command alone
        request[2] = kIdentityCommand;
        return 3;
    }
    request[1] = kModbusFunction;
    request[2] = 0x03;  // the length: the command and the CRC
    request[3] = kIdentityCommand;
    library.UpdateCRC(request.data(), 4);
    return kLongestRequest;
}

bool IsDeviceAddress(Framing framing, std::uint8_t address) {
    if (address == 0 || address == kAnyDeviceAddress) return false;
    if (framing == Framing::Modbus) return address <= kLastModbusAddress;
    return address <= kLastStandardAddress || address == kRestartAddress;
}

// After one valid answer: does another follow at once (several devices answering)?
bool AnotherAnswerFollows(DeviceLibraryApi& library, std::uint8_t port,
                          const LinkSettings& setting) {
    const std::uint32_t waitMs =
        FrameTimeMs(setting, IdentityReplyLength(setting.framing)) + kSecondAnswerGapMs;
    return library.Q8_WaitOnCom(port, 1, waitMs) == 0;
}

// The addresses a roll call at the setting names, in the order they answered.
std::vector<std::uint8_t> RollCall(DeviceLibraryApi& library, std::uint8_t port, Framing framing) {
    std::array<std::uint8_t, kRollCallCapacity> addresses{};
    std::array<std::uint8_t, kRollCallCapacity> types{};
    std::array<std::uint32_t, kRollCallCapacity> serials{};
    std::uint8_t count = kRollCallCapacity;
    (void)library.Purge(port);
    std::vector<std::uint8_t> found;
    if (library.Q8_PingAddress(port, kAnyDeviceAddress, addresses.data(), types.data(),
                               serials.data(), &count) != 0) {
        return found;
    }
    for (std::size_t i = 0; i < count && i < addresses.size(); ++i) {
        if (IsDeviceAddress(framing, addresses[i])) found.push_back(addresses[i]);
    }
    return found;
}

struct ProbeOutcome {
    SearchProbe probe;
    std::vector<std::uint8_t> addresses;  // Device: the one address, or those a roll call named
};

ProbeOutcome Probe(DeviceLibraryApi& library, std::uint8_t port, const LinkSettings& setting,
                   std::uint32_t timeoutMs) {
    ProbeOutcome outcome;
    SearchProbe& probe = outcome.probe;
    probe.setting = setting;
    probe.setting.address = kAnyDeviceAddress;
    probe.windowMs = AnswerWindowMs(setting, timeoutMs);
    probe.status = library.Q8_InitCommSettingProtocolAndParity(
        port, Code(setting.framing), Code(setting.baudRate),
        static_cast<std::uint8_t>(Code(setting.parity)));
    if (probe.status != 0) {
        probe.answer = ProbeAnswer::PortRefused;
        return outcome;
    }
    (void)library.Q8_SetTimeout(port, timeoutMs);  // a failure shows in the send

    std::array<std::uint8_t, kLongestRequest> request{};
    const std::uint32_t requestLength = BuildIdentityRequest(library, setting.framing, request);
    std::array<std::uint8_t, kModbusIdentityReply> reply{};
    std::uint32_t replyLength = IdentityReplyLength(setting.framing);
    probe.status = library.Q8_Send(port, requestLength, request.data(), &replyLength, reply.data());
    probe.attempts = probe.status == 0 ? 1 : kLibraryAttempts;

    const bool answered = probe.status == 0 && IsDeviceAddress(setting.framing, reply[0]);
    if (answered && !AnotherAnswerFollows(library, port, setting)) {
        probe.answer = ProbeAnswer::Device;
        outcome.addresses.push_back(reply[0]);
        return outcome;
    }
    // Silence, or too few bytes to be anything: no device at this setting.
    if (!answered && replyLength == 0) return outcome;
    probe.answer = ProbeAnswer::Garbled;
    outcome.addresses = RollCall(library, port, setting.framing);
    if (!outcome.addresses.empty()) probe.answer = ProbeAnswer::Device;
    return outcome;
}

}  // namespace

std::uint32_t IdentityReplyLength(Framing framing) {
    return framing == Framing::Modbus ? kModbusIdentityReply : kStandardIdentityReply;
}

std::uint32_t FrameTimeMs(const LinkSettings& setting, std::uint32_t length) {
    const std::uint64_t bitsPerByte = setting.parity == Parity::None ? 10 : 11;
    const auto bitsPerSecond = static_cast<std::uint64_t>(BitsPerSecond(setting.baudRate));
    return static_cast<std::uint32_t>((length * bitsPerByte * 1000 + bitsPerSecond - 1) /
                                      bitsPerSecond);
}

std::uint32_t AnswerWindowMs(const LinkSettings& setting, std::uint32_t timeoutMs) {
    return timeoutMs + FrameTimeMs(setting, IdentityReplyLength(setting.framing));
}

std::vector<LinkSettings> EverySetting() {
    constexpr std::array<Parity, 5> kParityOrder{Parity::None, Parity::Even, Parity::Odd,
                                                 Parity::Mark, Parity::Space};
    constexpr std::array<BaudRate, 5> kRateOrder{
        BaudRate::B115200, BaudRate::B9600, BaudRate::B19200, BaudRate::B38400, BaudRate::B57600};
    std::vector<LinkSettings> settings;
    for (const Parity parity : kParityOrder) {
        for (const BaudRate rate : kRateOrder) {
            for (const Framing framing : kFramings) {
                settings.push_back({kAnyDeviceAddress, framing, rate, parity});
            }
        }
    }
    return settings;
}

std::uint32_t SearchProbe::FloorMs() const {
    return static_cast<std::uint32_t>(attempts) * windowMs;
}

std::uint64_t SearchResult::FloorMs() const {
    std::uint64_t total = 0;
    for (const SearchProbe& probe : probes) total += probe.FloorMs();
    return total;
}

SearchResult SearchForDevice(DeviceLibraryApi& library, std::uint8_t port,
                             const std::vector<LinkSettings>& settings,
                             const std::function<bool()>& keepGoing, std::uint32_t timeoutMs) {
    SearchResult result;
    for (const LinkSettings& setting : settings) {
        if (!keepGoing()) {
            result.outcome = SearchResult::Outcome::Stopped;
            return result;
        }
        ProbeOutcome outcome = Probe(library, port, setting, timeoutMs);
        result.probes.push_back(outcome.probe);
        const bool unopened = outcome.probe.answer == ProbeAnswer::PortRefused &&
                              (outcome.probe.status == Q8_STATUS_INVALID_PORT ||
                               outcome.probe.status == Q8_STATUS_OPEN_FAILED);
        if (unopened) {
            // No setting can open a port that cannot be opened: nothing more is tried.
            result.outcome = SearchResult::Outcome::PortNotOpened;
            result.openStatus = outcome.probe.status;
            return result;
        }
        if (outcome.probe.answer != ProbeAnswer::Device) continue;
        result.outcome = SearchResult::Outcome::Found;
        result.link = setting;
        result.link.address = outcome.addresses.front();
        result.addresses = std::move(outcome.addresses);
        return result;
    }
    result.outcome = SearchResult::Outcome::NothingAnswered;
    return result;
}

}  // namespace q8
