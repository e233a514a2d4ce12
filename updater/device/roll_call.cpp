#include "device/roll_call.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "device/link_settings.h"

namespace q8 {

namespace {

constexpr std::uint8_t kRollCallCapacity = 63;  // one less than the arrays hold
constexpr std::size_t kRollCallArraySize = 64;

// Devices answer the any-device roll call in turn, each in its address's slot of about 10 ms per
// address unit, so one at 127 (every device right after a firmware update) answers 1.27 s after
// the request: later than the ping listens. The roll call listens on until the last slot has
// passed; an answer left on the line would otherwise be read as the reply to the next command.
constexpr auto kMultiDropDelay = std::chrono::milliseconds(10);
constexpr int kLastSlot = 127;
// A device at a Modbus address above 127 that was switched to the Standard protocol (an update
// cut off after its first step) answers in a later slot: heard out when that address is the one
// asked for, so that only such a search waits longer. The asked-for address, not the connected
// one: a Standard probe connects at the any-device address whatever was asked for.
// The answer's own wire time, a device's loose timing and a busy host.
constexpr auto kSlotSlack = std::chrono::milliseconds(200);
constexpr std::uint32_t kAnswerLength = 9;  // Standard framing: the any-device address is Standard
constexpr std::uint32_t kDataOffset = 3;

struct RollCallAnswers {
    std::array<std::uint8_t, kRollCallArraySize> addresses{};
    std::array<std::uint8_t, kRollCallArraySize> deviceTypes{};
    std::array<std::uint32_t, kRollCallArraySize> serialNumbers{};
};

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Takes the answers that arrive after the ping returned, until the last slot has passed, then
// empties the line of anything else. Returns the number of answers held in total.
std::size_t ListenToTheLastSlot(DeviceLibraryApi& library, std::uint8_t port, int lastSlot,
                                std::chrono::steady_clock::time_point requestSent,
                                RollCallAnswers& answers, std::size_t taken) {
    const auto lastSlotEnds = requestSent + lastSlot * kMultiDropDelay + kSlotSlack;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            lastSlotEnds - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (library.Q8_WaitOnCom(port, kAnswerLength, static_cast<std::uint32_t>(left.count())) !=
            0) {
            break;  // no further answer before the last slot ended
        }
        std::array<std::uint8_t, kAnswerLength> frame{};
        std::uint32_t got = kAnswerLength;
        if (library.Q8_Read(port, &got, frame.data()) != 0 || got < kAnswerLength) break;
        if (library.IsCheckSumValid(frame.data(), kAnswerLength - 1) == 0) break;
        if (taken == kRollCallCapacity) continue;  // heard out, but there is no room for it
        answers.addresses[taken] = frame[0];
        answers.deviceTypes[taken] = frame[kDataOffset];
        answers.serialNumbers[taken] = BigEndian32(frame.data() + kDataOffset + 1);
        ++taken;
    }
    (void)library.Purge(port);  // a broken answer must not reach the next command either
    return taken;
}

// Statuses of a ping whose request went out: it may still be answered.
bool RequestWentOut(Q8StatusCode status) {
    return status == Q8_STATUS_OK || status == Q8_STATUS_NO_DATA || status == Q8_STATUS_BAD_CHECK;
}

}  // namespace

RollCallResult CallTheRoll(DeviceLibraryApi& library, std::uint8_t port, std::uint8_t target,
                           std::uint8_t addressAskedFor) {
    std::uint8_t count = kRollCallCapacity;
    RollCallAnswers answers;

    (void)library.Purge(port);
    const bool anyDevice = target == kAnyDeviceAddress;
    const auto requestSent = std::chrono::steady_clock::now();
    Q8StatusCode status =
        library.Q8_PingAddress(port, target, answers.addresses.data(), answers.deviceTypes.data(),
                               answers.serialNumbers.data(), &count);

    // A failed ping leaves the count at the capacity it was given: only a ping that succeeded
    // tells who answered.
    std::size_t taken = status == 0 ? std::min<std::size_t>(count, kRollCallCapacity) : 0;
    if (anyDevice && RequestWentOut(status)) {
        const std::size_t before = taken;
        const int lastSlot = addressAskedFor > kLastSlot && addressAskedFor <= kLastModbusAddress
                                 ? static_cast<int>(addressAskedFor)
                                 : kLastSlot;
        taken = ListenToTheLastSlot(library, port, lastSlot, requestSent, answers, taken);
        // Late answers count like those the ping took; a broken frame still fails it.
        if (status == Q8_STATUS_NO_DATA && taken > before) status = Q8_STATUS_OK;
    }
    RollCallResult result;
    result.status = status;
    if (status != 0) return result;
    for (std::size_t i = 0; i < taken; ++i) {
        result.answers.push_back(
            {answers.addresses[i], answers.deviceTypes[i], answers.serialNumbers[i]});
    }
    return result;
}

}  // namespace q8
