// Telnet framing for the COM port option: escaping 0xFF in data, decoding what a server sends
// (data, option negotiation, subnegotiations, lone commands such as NOP), and encoding the
// commands a client sends. Pure functions and one small decoder state machine: no I/O.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/comm_state.h"

namespace q8user::platform::net::telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPortOption = 44;

// Commands of the COM port option as a client sends them; a server answers command + 100.
enum ComPortCommand : uint8_t {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12
};
inline constexpr uint8_t kServerReplyOffset = 100;

// Purge-data values.
inline constexpr uint8_t kPurgeReceive = 1;
inline constexpr uint8_t kPurgeTransmit = 2;
inline constexpr uint8_t kPurgeBoth = 3;

// What a server sent besides data.
struct Event {
    enum class Kind {
        Will,            // IAC WILL option
        Wont,            // IAC WONT option
        Do,              // IAC DO option
        Dont,            // IAC DONT option
        Subnegotiation,  // IAC SB option payload... IAC SE (payload unescaped)
        Command          // any other IAC command (NOP, GA, ...): option holds the command byte
    };
    Kind kind = Kind::Command;
    uint8_t option = 0;
    std::vector<uint8_t> payload;
};

// A subnegotiation longer than this is dropped whole (a server gone wrong must not make the
// client buffer without bound).
inline constexpr size_t kMostSubnegotiation = 64;

class Decoder {
  public:
    // Decodes received bytes: data bytes (IAC IAC as one 0xFF) are appended to data, the rest
    // to events, in order. A command split across two calls is decoded when it completes.
    // Inside a subnegotiation IAC IAC is one 0xFF of its payload; IAC followed by anything but
    // SE or IAC ends it unfinished (dropped) and that byte is taken as a command, so that a
    // server that lost its framing is understood again from its next command.
    void Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& data,
              std::vector<Event>& events);

  private:
    enum class State { Data, Iac, Verb, SubOption, Sub, SubIac };
    void AfterIac(uint8_t byte, std::vector<uint8_t>& data, std::vector<Event>& events);
    void InSubnegotiation(uint8_t byte);
    void AfterSubIac(uint8_t byte, std::vector<uint8_t>& data, std::vector<Event>& events);

    State state_ = State::Data;
    uint8_t verb_ = 0;
    bool overlong_ = false;
    Event sub_;
};

// Appends data bytes to wire with every 0xFF doubled.
void AppendEscaped(const uint8_t* data, size_t count, std::vector<uint8_t>& wire);
// IAC verb option.
void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& wire);
// IAC SB COM-PORT-OPTION command value... IAC SE, with the value escaped.
void AppendComPortCommand(uint8_t command, const std::vector<uint8_t>& value,
                          std::vector<uint8_t>& wire);

// The values of the line-setting commands: the rate as 4 bytes big-endian; the data size;
// parity (1 none, 2 odd, 3 even, 4 mark, 5 space); stop bits (1 one, 2 two, 3 one and a half).
// Nothing for a setting the option cannot say.
std::vector<uint8_t> BaudRateValue(uint32_t bitsPerSecond);
std::optional<uint8_t> ParityValue(uint8_t parityCode);
std::optional<uint8_t> StopSizeValue(uint8_t stopBitsCode);

// How a client answers a server's negotiation: DO COM-PORT-OPTION is answered by WILL,
// BINARY and SUPPRESS-GO-AHEAD are accepted in both directions, every other option is refused
// (DONT for WILL, WONT for DO). An answer is sent only when it changes what was agreed, so that
// two ends never loop; Options remembers what was agreed. A reply to a request of ours is not
// answered; an option is refused once per connection (asked again, it stays refused, silently).
class Options {
  public:
    // Appends the answer to event (if any) to wire.
    void Answer(const Event& event, std::vector<uint8_t>& wire);
    // What the client opens with: WILL COM-PORT-OPTION, WILL and DO BINARY, DO
    // SUPPRESS-GO-AHEAD.
    void Open(std::vector<uint8_t>& wire);
    // The server said DO COM-PORT-OPTION (true), DONT (false), or nothing yet.
    std::optional<bool> ComPortAccepted() const noexcept { return comPort_; }

  private:
    // Where one side of one option stands: off, asked for by us and not answered yet, on.
    enum class Agreement : uint8_t { No, Asked, Yes };
    // The client's side (the server says DO/DONT) and the server's side (WILL/WONT).
    Agreement* LocalOf(uint8_t option) noexcept;
    Agreement* RemoteOf(uint8_t option) noexcept;

    std::optional<bool> comPort_;
    Agreement localComPort_ = Agreement::No;
    Agreement localBinary_ = Agreement::No, remoteBinary_ = Agreement::No;
    Agreement localSga_ = Agreement::No, remoteSga_ = Agreement::No;
    // Options refused once: a server that asks again is not answered again.
    std::bitset<256> refusedLocal_, refusedRemote_;
};

}  // namespace q8user::platform::net::telnet
