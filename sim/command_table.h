// The device's command set: one entry per request form it understands. Each family of commands
// lives in a file of its own and contributes its table; the device model looks requests up in
// the union (a new family adds its table in DeviceModel's constructor and its state to
// DeviceConfig). Handlers get the device state and the request parameters and return the reply
// data; a command that never answers (streamed packets, a reset) returns nullopt.
#ifndef Q8SIM_COMMAND_TABLE_H
#define Q8SIM_COMMAND_TABLE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/simulator.h"

namespace q8sim {

// Reads carry no checksum in the Standard framing; writes and actions do, and their replies carry
// one status byte.
enum class CommandForm { Read, Write };

// Device status bytes.
inline constexpr uint8_t kStatusAccepted = 0;
inline constexpr uint8_t kStatusNotAccepted = 1;
inline constexpr uint8_t kStatusBadParameter = 3;
inline constexpr uint8_t kStatusBadChecksum = 4;
inline constexpr uint8_t kStatusAddressOutOfRange = 9;

// The reply data (after the echo, before the check bytes), or nullopt for no reply at all.
using CommandHandler = std::optional<std::vector<uint8_t>> (*)(DeviceConfig& device,
                                                               std::span<const uint8_t> params);

struct Command {
    uint8_t code;
    CommandForm form;
    std::size_t paramCount;
    CommandHandler handle;
    // Sent to 0 or 0x7E, devices answer in turn: address x multi-drop delay after the request.
    bool answersInTurn = false;
    bool answersAtBroadcastAddress = false;  // also taken at address 0
    // A Standard write with a wrong checksum is answered with status 4, unless the command never
    // answers (streamed packets): then it is dropped.
    bool reportsBadChecksum = true;
    std::chrono::milliseconds workTime{0};  // how long the device takes before it answers
};

std::span<const Command> measurementCommands();    // angles, data, identity, address ping
std::span<const Command> configurationCommands();  // offsets, directions, damping, range, link
std::span<const Command> factoryCommands();        // tables, factory settings, multi-drop delay
std::span<const Command> firmwareCommands();       // flash enable and erase, image packets, reset

inline std::vector<uint8_t> statusReply(uint8_t status) {
    return {status};
}

}  // namespace q8sim

#endif
