#include "platform/net/rfc2217_port.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/deadline.h"

namespace q8user::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// A negotiation answer is a few bytes on a connection with room for them.
constexpr int kAnswerTimeoutMs = 500;

struct LineCommand {
    uint8_t command;
    std::vector<uint8_t> value;
    const char* name;
};

// The commands that take the server's line from `from` to `line`; false for a setting the
// option cannot say.
bool CommandsFor(const std::optional<CommState>& from, const CommState& line,
                 std::vector<LineCommand>& commands, std::string& error) {
    if (!from || from->baudRate != line.baudRate)
        commands.push_back({telnet::kSetBaudRate, telnet::BaudRateValue(line.baudRate), "rate"});
    if (!from || from->byteSize != line.byteSize)
        commands.push_back({telnet::kSetDataSize, {line.byteSize}, "data size"});
    if (!from || from->parity != line.parity) {
        const auto parity = telnet::ParityValue(line.parity);
        if (!parity) {
            error = "the COM port option has no parity " + std::to_string(line.parity);
            return false;
        }
        commands.push_back({telnet::kSetParity, {*parity}, "parity"});
    }
    if (!from || from->stopBits != line.stopBits) {
        const auto stop = telnet::StopSizeValue(line.stopBits);
        if (!stop) {
            error = "the COM port option has no stop bits " + std::to_string(line.stopBits);
            return false;
        }
        commands.push_back({telnet::kSetStopSize, {*stop}, "stop bits"});
    }
    return true;
}

}  // namespace

bool Rfc2217Protocol::Negotiate(StreamLink& link, int timeoutMs, std::string& error) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::vector<uint8_t> opening;
    options_.Open(opening);
    if (link.Send(opening, timeoutMs).status != StreamResult::Status::Ok) {
        error = link.Broken() ? link.Reason() : "the server took no data";
        return false;
    }
    while (!options_.ComPortAccepted()) {
        const int wait = MillisecondsUntil(deadline);
        if (wait <= 0 || (!link.Pump(*this, wait) && link.Broken())) break;
    }
    if (options_.ComPortAccepted() == true) return true;
    if (options_.ComPortAccepted() == false) {
        error = "the server refused the COM port option";
    } else if (link.Broken()) {
        error = link.Reason() + " before it took up the COM port option";
    } else {
        error = "the server did not take up the COM port option in time";
    }
    return false;
}

void Rfc2217Protocol::Decode(const uint8_t* wire, size_t count, std::vector<uint8_t>& data,
                             StreamLink& link) {
    decoder_.Feed(wire, count, data, events_);
    std::vector<uint8_t> answer;
    for (const telnet::Event& event : events_) {
        options_.Answer(event, answer);
        const bool comPortReply = event.kind == telnet::Event::Kind::Subnegotiation &&
                                  event.option == telnet::kComPortOption &&
                                  !event.payload.empty() &&
                                  event.payload[0] >= telnet::kServerReplyOffset;
        if (!comPortReply) continue;  // NOP and the like need nothing
        const size_t command = event.payload[0] - telnet::kServerReplyOffset;
        if (command < confirmed_.size())
            confirmed_[command].emplace(event.payload.begin() + 1, event.payload.end());
    }
    events_.clear();
    if (!answer.empty()) link.Send(answer, kAnswerTimeoutMs);
}

void Rfc2217Protocol::Encode(const uint8_t* data, size_t count, std::vector<uint8_t>& wire) const {
    telnet::AppendEscaped(data, count, wire);
}

bool Rfc2217Protocol::ChangeLine(const std::optional<CommState>& from, const CommState& line,
                                 StreamLink& link, int timeoutMs, std::string& error) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::vector<LineCommand> commands;
    if (!CommandsFor(from, line, commands, error)) return false;
    std::vector<uint8_t> wire;
    for (const LineCommand& command : commands) {
        confirmed_[command.command].reset();
        telnet::AppendComPortCommand(command.command, command.value, wire);
    }
    if (link.Send(wire, timeoutMs).status != StreamResult::Status::Ok) {
        error = link.Broken() ? link.Reason() : "the server took no data";
        return false;
    }
    // Data that comes meanwhile stays queued for the next read.
    for (const LineCommand& command : commands) {
        while (!confirmed_[command.command]) {
            const int wait = MillisecondsUntil(deadline);
            if (wait <= 0 || (!link.Pump(*this, wait) && link.Broken())) {
                error = link.Broken() ? link.Reason()
                                      : std::string("the server did not confirm the ") +
                                            command.name + " in time";
                return false;
            }
        }
        if (*confirmed_[command.command] != command.value) {
            error = std::string("the server did not take the ") + command.name;
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> Rfc2217Protocol::DiscardCommand() const {
    std::vector<uint8_t> wire;
    telnet::AppendComPortCommand(telnet::kPurgeData, {telnet::kPurgeReceive}, wire);
    return wire;
}

std::unique_ptr<NetworkPort> OpenRfc2217Port(std::unique_ptr<ByteStream> stream, uint32_t latencyMs,
                                             int timeoutMs, std::string& error) {
    auto link = std::make_unique<StreamLink>(std::move(stream));
    auto protocol = std::make_unique<Rfc2217Protocol>();
    if (!protocol->Negotiate(*link, timeoutMs, error)) return nullptr;
    return std::make_unique<NetworkPort>(std::move(link), std::move(protocol), latencyMs);
}

}  // namespace q8user::platform::net
