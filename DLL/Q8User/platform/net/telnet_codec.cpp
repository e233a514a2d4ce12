/*
 * Translates between Telnet's byte stream and the data, negotiation and COM port commands it
 * carries. Decoder::Feed steps through the input byte by byte and keeps its place in member
 * variables, so the input may be cut anywhere. Its Will, Wont, Do and Dont events are what
 * Options::Answer reacts to, while Options::Open starts the negotiation; both work on the same
 * agreement state, which decides whether a reply is due. The Append functions add to the end of
 * wire and leave what is there.
 */
#include "platform/net/telnet_codec.h"

namespace q8user::platform::net::telnet {

namespace {

bool IsNegotiationVerb(uint8_t byte) noexcept {
    return byte == kWill || byte == kWont || byte == kDo || byte == kDont;
}

// verb_ is set only after IsNegotiationVerb said yes, so the default case is reached by kDont
// alone.
Event::Kind KindOfVerb(uint8_t verb) noexcept {
    switch (verb) {
        case kWill:
            return Event::Kind::Will;
        case kWont:
            return Event::Kind::Wont;
        case kDo:
            return Event::Kind::Do;
        default:
            return Event::Kind::Dont;
    }
}

}  // namespace

// FF FF 41 gives the data bytes FF 41, and FF FD 2C gives a Do event for option 44. Data and
// events go to separate vectors, so where an event stood among the data is not recorded.
void Decoder::Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& data,
                   std::vector<Event>& events) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (state_) {
            case State::Data:
                if (byte == kIac) {
                    state_ = State::Iac;
                } else {
                    data.push_back(byte);
                }
                break;
            case State::Iac:
                AfterIac(byte, data, events);
                break;
            case State::Verb:
                events.push_back(Event{KindOfVerb(verb_), byte, {}});
                state_ = State::Data;
                break;
            case State::SubOption:
                sub_.option = byte;
                state_ = State::Sub;
                break;
            case State::Sub:
                InSubnegotiation(byte);
                break;
            case State::SubIac:
                AfterSubIac(byte, data, events);
                break;
        }
    }
}

void Decoder::AfterIac(uint8_t byte, std::vector<uint8_t>& data, std::vector<Event>& events) {
    if (byte == kIac) {
        data.push_back(kIac);
        state_ = State::Data;
    } else if (IsNegotiationVerb(byte)) {
        verb_ = byte;
        state_ = State::Verb;
    } else if (byte == kSb) {
        sub_ = Event{Event::Kind::Subnegotiation, 0, {}};
        // May still be set from an earlier subnegotiation; nothing else clears it.
        overlong_ = false;
        state_ = State::SubOption;
    } else {
        events.push_back(Event{Event::Kind::Command, byte, {}});
        state_ = State::Data;
    }
}

// 64 payload bytes are kept; the 65th sets overlong_, and further bytes are read but not stored
// until the subnegotiation ends.
void Decoder::InSubnegotiation(uint8_t byte) {
    if (byte == kIac) {
        state_ = State::SubIac;
    } else if (sub_.payload.size() < kMostSubnegotiation) {
        sub_.payload.push_back(byte);
    } else {
        overlong_ = true;
    }
}

void Decoder::AfterSubIac(uint8_t byte, std::vector<uint8_t>& data, std::vector<Event>& events) {
    if (byte == kIac) {
        state_ = State::Sub;
        if (sub_.payload.size() < kMostSubnegotiation) {
            sub_.payload.push_back(kIac);
        } else {
            overlong_ = true;
        }
    } else if (byte == kSe) {
        if (!overlong_) events.push_back(std::move(sub_));
        sub_ = Event{};
        state_ = State::Data;
    } else {
        // The subnegotiation never ended properly: drop it, and read on as after IAC.
        sub_ = Event{};
        // IAC SB 44 1 IAC DO 0, for instance, yields just the Do event for option 0.
        AfterIac(byte, data, events);
    }
}

void AppendEscaped(const uint8_t* data, size_t count, std::vector<uint8_t>& wire) {
    for (size_t i = 0; i < count; ++i) {
        wire.push_back(data[i]);
        if (data[i] == kIac) wire.push_back(kIac);
    }
}

void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& wire) {
    wire.insert(wire.end(), {kIac, verb, option});
}

void AppendComPortCommand(uint8_t command, const std::vector<uint8_t>& value,
                          std::vector<uint8_t>& wire) {
    // 9600 baud is 00 00 25 80, so kSetBaudRate goes out as FF FA 2C 01 00 00 25 80 FF F0. Only
    // command and value are escaped; the IACs that frame them must stay single.
    wire.insert(wire.end(), {kIac, kSb, kComPortOption});
    AppendEscaped(&command, 1, wire);
    AppendEscaped(value.data(), value.size(), wire);
    wire.insert(wire.end(), {kIac, kSe});
}

std::vector<uint8_t> BaudRateValue(uint32_t bitsPerSecond) {
    return {static_cast<uint8_t>(bitsPerSecond >> 24), static_cast<uint8_t>(bitsPerSecond >> 16),
            static_cast<uint8_t>(bitsPerSecond >> 8), static_cast<uint8_t>(bitsPerSecond)};
}

// The codes are mapped case by case, so an unknown one yields nothing instead of a wrong byte on
// the wire.
std::optional<uint8_t> ParityValue(uint8_t parityCode) {
    switch (parityCode) {
        case kParityNone:
            return 1;
        case kParityOdd:
            return 2;
        case kParityEven:
            return 3;
        case kParityMark:
            return 4;
        case kParitySpace:
            return 5;
        default:
            return std::nullopt;
    }
}

std::optional<uint8_t> StopSizeValue(uint8_t stopBitsCode) {
    switch (stopBitsCode) {
        case kOneStopBit:
            return 1;
        case kTwoStopBits:
            return 2;
        case kOneAndHalfStopBits:
            return 3;
        default:
            return std::nullopt;
    }
}

// nullptr marks an option that Answer has to refuse.
Options::Agreement* Options::LocalOf(uint8_t option) noexcept {
    switch (option) {
        case kComPortOption:
            return &localComPort_;
        case kBinary:
            return &localBinary_;
        case kSuppressGoAhead:
            return &localSga_;
        default:
            return nullptr;
    }
}

// The COM port option is missing here: it is agreed to only on the client's side, so a server's
// WILL for it gets DONT.
Options::Agreement* Options::RemoteOf(uint8_t option) noexcept {
    switch (option) {
        case kBinary:
            return &remoteBinary_;
        case kSuppressGoAhead:
            return &remoteSga_;
        default:
            return nullptr;
    }
}

// Asked is noted with each request so that Answer stays silent when the reply comes. Sides already
// asked or agreed are skipped, so a second Open in a row adds nothing.
void Options::Open(std::vector<uint8_t>& wire) {
    const auto ask = [&](Agreement& side, uint8_t verb, uint8_t option) {
        if (side != Agreement::No) return;
        side = Agreement::Asked;
        AppendNegotiation(verb, option, wire);
    };
    ask(localComPort_, kWill, kComPortOption);
    ask(localBinary_, kWill, kBinary);
    ask(remoteBinary_, kDo, kBinary);
    ask(remoteSga_, kDo, kSuppressGoAhead);
}

// After Open, DO 44 finds localComPort_ Asked: nothing is sent, it becomes Yes and comPort_ true.
// A later DONT 44 finds Yes, so WONT 44 goes out, and they become No and false.
void Options::Answer(const Event& event, std::vector<uint8_t>& wire) {
    if (event.kind == Event::Kind::Subnegotiation || event.kind == Event::Kind::Command) return;
    const uint8_t option = event.option;
    const bool local = event.kind == Event::Kind::Do || event.kind == Event::Kind::Dont;
    const bool enable = event.kind == Event::Kind::Do || event.kind == Event::Kind::Will;

    if (local && option == kComPortOption) comPort_ = enable;
    const uint8_t yes = local ? kWill : kDo;
    const uint8_t no = local ? kWont : kDont;
    Agreement* side = local ? LocalOf(option) : RemoteOf(option);
    if (side == nullptr) {
        // Not ours to agree to: refuse a request once; an option that is off stays off.
        std::bitset<256>& refused = local ? refusedLocal_ : refusedRemote_;
        // WILL ECHO gets one DONT ECHO. The bit is never cleared, not even by a WONT, so later
        // requests get no answer.
        if (enable && !refused.test(option)) {
            refused.set(option);
            AppendNegotiation(no, option, wire);
        }
        return;
    }
    if (enable) {
        // Our own request answered needs no reply; a new one is agreed to.
        if (*side == Agreement::No) AppendNegotiation(yes, option, wire);
        *side = Agreement::Yes;
    } else {
        // A refusal of our request needs no reply; turning off what was on is confirmed.
        if (*side == Agreement::Yes) AppendNegotiation(no, option, wire);
        *side = Agreement::No;
    }
}

}  // namespace q8user::platform::net::telnet
