/*
 * Turns the raw bytes of a request into one simulated device's reply, or into silence when the
 * request is not for it. accept settles whether the device takes a request, by link settings,
 * framing, command form and address; recognise and handle both go through it, so they agree on
 * what counts as taken. handle then applies the injected faults, runs the command on config_ and
 * frames the reply. Because commands change config_ in place, a new address, protocol or baud code
 * governs the next request.
 */
#include "sim/device_model.h"

#include "sim/integrity.h"

namespace q8sim {

DeviceModel::DeviceModel(DeviceConfig config)
    : config_(std::move(config)), live_(config_.serialNumber) {
    for (auto table :
         {measurementCommands(), configurationCommands(), factoryCommands(), firmwareCommands()}) {
        commands_.insert(commands_.end(), table.begin(), table.end());
    }
}

LineSettings DeviceModel::lineSettings() const {
    return {config_.baudCode, config_.parity};
}

Framing DeviceModel::framing() const {
    return config_.protocol == 0 ? Framing::Standard : Framing::Modbus;
}

void DeviceModel::advance(std::chrono::duration<double> elapsed) {
    live_.advance(config_, elapsed);
}

// Which command a request is: its code, and in the Standard framing its length, which tells the
// read form (no checksum) from the write form (checksum last).
std::optional<DeviceModel::Match> DeviceModel::lookUp(const ParsedRequest& request) const {
    // In the Standard framing a write's body is one byte longer than its parameters: command 0x8B,
    // with two, matches three bytes there but two under Modbus. The match hands on the parameters
    // without that checksum.
    const std::span<const uint8_t> body = request.body;
    for (const Command& command : commands_) {
        if (command.code != request.command) continue;
        const bool checked = framing() == Framing::Standard && command.form == CommandForm::Write;
        if (body.size() == command.paramCount + (checked ? 1 : 0)) {
            return Match{&command, body.first(command.paramCount)};
        }
    }
    return std::nullopt;
}

bool DeviceModel::addressedHere(uint8_t address, const Command& command) const {
    return address == config_.address || address == kAnyDeviceAddress ||
           (address == kBroadcastAddress && command.answersAtBroadcastAddress);
}

std::optional<std::pair<ParsedRequest, DeviceModel::Match>> DeviceModel::accept(
    std::span<const uint8_t> request, const LineSettings& seen) const {
    if (config_.firmware.halted || seen != lineSettings()) return std::nullopt;
    std::optional<ParsedRequest> parsed = parseRequest(request, framing());
    if (!parsed) return std::nullopt;
    const std::optional<Match> match = lookUp(*parsed);
    if (!match || !addressedHere(parsed->address, *match->command)) return std::nullopt;
    return std::pair{std::move(*parsed), *match};
}

// Changes nothing and leaves faults_ alone, so asking first does not use up a fault that handle
// would apply.
std::optional<TakenCommand> DeviceModel::recognise(std::span<const uint8_t> request,
                                                   const LineSettings& seen) const {
    const auto accepted = accept(request, seen);
    if (!accepted) return std::nullopt;
    const Command& command = *accepted->second.command;
    return TakenCommand{accepted->first.address, command.code, command.form == CommandForm::Write};
}

std::optional<DeviceReply> DeviceModel::handle(std::span<const uint8_t> request,
                                               const LineSettings& seen, const Fault* strike) {
    const auto accepted = accept(request, seen);
    if (!accepted) return std::nullopt;
    const auto& [parsed, match] = *accepted;
    const Framing framing = this->framing();
    const Command& command = *match.command;
    const bool isWrite = command.form == CommandForm::Write;

    // Only accepted requests get this far, so traffic for other devices never reaches faults_.
    FaultEffects effects = faults_.onRequest(command.code, isWrite);
    if (strike != nullptr) addEffects(effects, *strike, isWrite);
    if (effects.requestLost) return std::nullopt;

    // The reply goes out from the address, in the framing and at the settings of the request,
    // whatever the command changes.
    const uint8_t replyAddress = config_.address;
    std::optional<std::vector<uint8_t>> data;
    // The order matters: a bad checksum or a forced refusal is answered without running the
    // handler, so config_ stays as it was.
    if (framing == Framing::Standard && isWrite && !checksumValid(request)) {
        if (!command.reportsBadChecksum) return std::nullopt;
        data = statusReply(kStatusBadChecksum);
    } else if (effects.status && *effects.status != kStatusAccepted) {
        data = statusReply(*effects.status);
    } else if (effects.writeDropped) {
        // Answered as usual from a copy: the device itself keeps what it had.
        DeviceConfig untouched = config_;
        data = command.handle(untouched, match.params);
    } else {
        data = command.handle(config_, match.params);
        // A forced status 0 hides a refusal: damping 1 is turned down with status 3, yet the reply
        // says accepted. A command that gives no reply stays silent.
        if (data && effects.status) data = statusReply(*effects.status);
    }
    if (!data) return std::nullopt;

    DeviceReply reply{buildReply(framing, replyAddress, command.code, *data),
                      command.workTime + effects.extraDelay, seen};
    applyFaults(reply.bytes, framing, effects);
    if (command.answersInTurn &&
        (parsed.address == kAnyDeviceAddress || parsed.address == kBroadcastAddress)) {
        // Spreads out replies to a shared address: device 17 with a multi-drop delay of 3 waits 51
        // ms beyond its work time and any fault delay.
        reply.delay += std::chrono::milliseconds(replyAddress * config_.multiDropDelayMs);
    }
    return reply;
}

}  // namespace q8sim
