// Telnet framing for network ports: decoding what a server sends, escaping and encoding what a
// client sends, and how the client answers a server's option negotiation.
#include "platform/net/telnet_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace q8user::platform::net::telnet {

// Found by argument-dependent lookup where the tests compare events.
bool operator==(const Event& a, const Event& b) {
    // The option counts as well as the kind, since for a lone command it is the option field that
    // holds the command byte.
    return a.kind == b.kind && a.option == b.option && a.payload == b.payload;
}
void PrintTo(const Event& event, std::ostream* out) {
    *out << "{kind " << static_cast<int>(event.kind) << " option " << int{event.option}
         << " payload of " << event.payload.size() << "}";
}

}  // namespace q8user::platform::net::telnet

namespace {

namespace telnet = q8user::platform::net::telnet;
using Bytes = std::vector<uint8_t>;
using Kind = telnet::Event::Kind;

// The decoder's two outputs, kept apart: how data bytes and events were interleaved is not
// recorded. 0x41, a lone command and 0x42 come out as data 41 42 and one event.
struct Decoded {
    Bytes data;
    std::vector<telnet::Event> events;
};

bool operator==(const Decoded& a, const Decoded& b) {
    return a.data == b.data && a.events == b.events;
}

// Two upper-case digits a byte with single spaces between, and an empty string for no bytes. The
// option tests compare these texts rather than the bytes, so that a failure shows both sides
// readably.
std::string Hex(const Bytes& bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        static const char kDigits[] = "0123456789ABCDEF";
        if (!text.empty()) text += ' ';
        // The high four bits come first: 0xFB gives digit 15, F, then digit 11, B.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

void PrintTo(const Decoded& decoded, std::ostream* out) {
    *out << "data [" << Hex(decoded.data) << "] events";
    // Kind and option print as decimal numbers and the payload as hex, so option 0x2C shows as 44.
    for (const telnet::Event& event : decoded.events)
        *out << " {" << static_cast<int>(event.kind) << " " << static_cast<int>(event.option)
             << " [" << Hex(event.payload) << "]}";
}

// The input fed in pieces: cut at the given positions (ascending).
Decoded DecodeInPieces(const Bytes& wire, const std::vector<size_t>& cuts) {
    // One decoder takes all the pieces, so a sequence split by a cut must be finished from the
    // state it kept. It is new on each call, so nothing carries over between cases.
    telnet::Decoder decoder;
    Decoded out;
    size_t from = 0;
    // Each cut is where one piece ends and the next begins. The length is an unsigned difference,
    // so a cut below the one before it would wrap to a huge count.
    for (size_t cut : cuts) {
        decoder.Feed(wire.data() + from, cut - from, out.data, out.events);
        from = cut;
    }
    // What is left after the last cut, or the whole wire when there are no cuts.
    decoder.Feed(wire.data() + from, wire.size() - from, out.data, out.events);
    return out;
}

Decoded Decode(const Bytes& wire) {
    return DecodeInPieces(wire, {});
}

Decoded DecodeByteByByte(const Bytes& wire) {
    std::vector<size_t> cuts;
    // Starting at 1 makes each piece exactly one byte: a wire of three bytes is cut at 1 and 2.
    for (size_t i = 1; i < wire.size(); ++i) cuts.push_back(i);
    return DecodeInPieces(wire, cuts);
}

telnet::Event Negotiation(Kind kind, uint8_t option) {
    return telnet::Event{kind, option, {}};
}
telnet::Event Sub(uint8_t option, Bytes payload) {
    return telnet::Event{Kind::Subnegotiation, option, std::move(payload)};
}
// A command has no option of its own, so its byte travels in the option field, with an empty
// payload.
telnet::Event Command(uint8_t command) {
    return telnet::Event{Kind::Command, command, {}};
}

Bytes Repeated(uint8_t byte, size_t count) {
    // The parentheses choose the count-and-value constructor; braces would be taken as a list of
    // two elements.
    return Bytes(count, byte);
}
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// There is one expected result per wire, because it must not depend on how the wire is split into
// feeds.
struct DecodeCase {
    const char* what;
    Bytes wire;
    Decoded expected;
};

std::vector<DecodeCase> DecodeCases() {
    // These commands are complete with the byte after 0xFF, unlike the verbs 0xFB to 0xFE, which
    // take an option byte as well.
    constexpr uint8_t kNop = 241, kGa = 249, kAyt = 246;
    // A subnegotiation runs from FF FA and its option to FF F0. Within it FF FF stands for one
    // payload byte, so in 65 00 FF FF F0 01 the F0 is payload and not the end. The longest length
    // counts payload bytes after unescaping: a full payload followed by FF FF is one byte too
    // long. When another command interrupts, as FF FB 01 does, the unfinished payload is lost, the
    // command is reported and the following 0x35 is plain data again.
    return {
        {"plain data", {0x01, 0x02, 0x00, 0xFE}, {{0x01, 0x02, 0x00, 0xFE}, {}}},
        {"IAC IAC is one 0xFF",
         {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x20},
         {{0x10, 0xFF, 0xFF, 0x20}, {}}},
        {"the four verbs",
         {0xFF, 0xFB, 0x03, 0xFF, 0xFC, 0x01, 0xFF, 0xFD, 0x2C, 0xFF, 0xFE, 0x00},
         {{},
          {Negotiation(Kind::Will, 3), Negotiation(Kind::Wont, 1), Negotiation(Kind::Do, 44),
           Negotiation(Kind::Dont, 0)}}},
        {"a verb's option may be 0xFF",
         {0xFF, 0xFD, 0xFF, 0x41},
         {{0x41}, {Negotiation(Kind::Do, 0xFF)}}},
        {"subnegotiation with IAC IAC and SE inside its payload",
         {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xFF, 0xF0, 0x01, 0xFF, 0xF0},
         {{}, {Sub(44, {0x65, 0x00, 0xFF, 0xF0, 0x01})}}},
        {"empty subnegotiation", {0xFF, 0xFA, 0x2C, 0xFF, 0xF0}, {{}, {Sub(44, {})}}},
        {"lone commands",
         {0x41, 0xFF, kNop, 0x42, 0xFF, kGa, 0xFF, kAyt, 0xFF, 0xF0},
         {{0x41, 0x42}, {Command(kNop), Command(kGa), Command(kAyt), Command(0xF0)}}},
        {"a subnegotiation of the longest length is kept",
         Concat({{0xFF, 0xFA, 0x2C}, Repeated(0x07, telnet::kMostSubnegotiation), {0xFF, 0xF0}}),
         {{}, {Sub(44, Repeated(0x07, telnet::kMostSubnegotiation))}}},
        {"a longer one is dropped whole, what follows is kept",
         Concat({{0xFF, 0xFA, 0x2C},
                 Repeated(0x07, telnet::kMostSubnegotiation + 1),
                 {0xFF, 0xF0, 0x33, 0xFF, 0xFB, 0x00}}),
         {{0x33}, {Negotiation(Kind::Will, 0)}}},
        {"an escaped 0xFF past the longest length also drops it",
         Concat({{0xFF, 0xFA, 0x2C},
                 Repeated(0x07, telnet::kMostSubnegotiation),
                 {0xFF, 0xFF},
                 {0xFF, 0xF0, 0x34}}),
         {{0x34}, {}}},
        {"a subnegotiation cut short by a command is dropped, the command kept",
         {0xFF, 0xFA, 0x2C, 0x65, 0x01, 0xFF, 0xFB, 0x01, 0x35, 0xFF, 0xFA, 0x2C, 0x66, 0xFF, 0xF0},
         {{0x35}, {Negotiation(Kind::Will, 1), Sub(44, {0x66})}}},
        {"mixed",
         {0x51, 0xFF, 0xFF, 0xFF, 0xFD, 0x2C, 0x52, 0xFF, 0xFA, 0x2C, 0x6B, 0x0A, 0xFF, 0xF0, 0xFF,
          kNop, 0x53, 0xFF, 0xFF},
         {{0x51, 0xFF, 0x52, 0x53, 0xFF},
          {Negotiation(Kind::Do, 44), Sub(44, {0x6B, 0x0A}), Command(kNop)}}},
    };
}

TEST(TelnetDecoder, DecodesEveryFramingWholeAndInAnyPieces) {
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode(c.wire), c.expected);
        EXPECT_EQ(DecodeByteByByte(c.wire), c.expected);
        // Tries each split into two non-empty pieces, including those between 0xFF and the byte
        // that gives it its meaning.
        for (size_t cut = 1; cut < c.wire.size(); ++cut)
            EXPECT_EQ(DecodeInPieces(c.wire, {cut}), c.expected) << "cut at " << cut;
    }
}

TEST(TelnetDecoder, KeepsStateAcrossCallsOfAnEmptyFeed) {
    telnet::Decoder decoder;
    Decoded out;
    const Bytes first{0xFF};
    const Bytes second{0xFF, 0xFF, 0xFD};
    const Bytes third{0x2C};
    decoder.Feed(first.data(), first.size(), out.data, out.events);
    // The empty feed falls between the two halves of an escaped 0xFF. If it cleared the pending
    // 0xFF, the next piece would decode as data FF FD, with no DO begun.
    decoder.Feed(nullptr, 0, out.data, out.events);
    decoder.Feed(second.data(), second.size(), out.data, out.events);
    EXPECT_EQ(out.data, Bytes{0xFF});
    EXPECT_TRUE(out.events.empty()) << "a command is not decoded before its last byte";
    decoder.Feed(third.data(), third.size(), out.data, out.events);
    EXPECT_EQ(out.events, std::vector<telnet::Event>{Negotiation(Kind::Do, 44)});
}

TEST(TelnetEscaping, EveryByteValueComesBackThroughTheDecoder) {
    Bytes all;
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<uint8_t>(value));
    // Twice, so that 0xFF sits next to 0x00 and to itself across the joint as well.
    const Bytes data = Concat({all, all, {0xFF, 0xFF}});
    Bytes wire{0xAA};  // appended to, not replaced
    telnet::AppendEscaped(data.data(), data.size(), wire);
    // One byte was there already, and 4 are added by escaping: one 0xFF in each run of 256 values
    // and two at the end. With 514 data bytes that makes 519.
    EXPECT_EQ(wire.size(), 1 + data.size() + 4);
    EXPECT_EQ(wire.front(), 0xAA);
    // The leading 0xAA would otherwise decode as a data byte that was never in the input.
    wire.erase(wire.begin());
    const Decoded decoded = Decode(wire);
    EXPECT_EQ(decoded.data, data);
    EXPECT_TRUE(decoded.events.empty());
}

TEST(TelnetEncoding, NegotiationAndComPortCommands) {
    Bytes wire;
    telnet::AppendNegotiation(telnet::kWill, telnet::kComPortOption, wire);
    EXPECT_EQ(wire, (Bytes{0xFF, 0xFB, 0x2C}));

    wire.clear();
    // 115200 is 0x0001C200, sent with the highest byte first as 00 01 C2 00. It holds no 0xFF, so
    // nothing is doubled.
    telnet::AppendComPortCommand(telnet::kSetBaudRate, telnet::BaudRateValue(115200), wire);
    EXPECT_EQ(wire, (Bytes{0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0}));

    // A value holding 0xFF is escaped, and decodes back to the command and its value.
    wire.clear();
    // Three of the four value bytes are 0xFF, so the value takes seven bytes on the wire. The
    // closing FF F0 is framing and stays unescaped.
    telnet::AppendComPortCommand(telnet::kSetBaudRate, telnet::BaudRateValue(0xFF00FFFF), wire);
    EXPECT_EQ(wire, (Bytes{0xFF, 0xFA, 0x2C, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xF0}));
    // The command byte is the first byte of the decoded payload, with the unescaped value after
    // it.
    EXPECT_EQ(Decode(wire).events,
              std::vector<telnet::Event>{Sub(44, {0x01, 0xFF, 0x00, 0xFF, 0xFF})});

    wire.clear();
    telnet::AppendComPortCommand(telnet::kPurgeData, {telnet::kPurgeBoth}, wire);
    EXPECT_EQ(wire, (Bytes{0xFF, 0xFA, 0x2C, 0x0C, 0x03, 0xFF, 0xF0}));
}

TEST(TelnetEncoding, LineSettingValues) {
    EXPECT_EQ(telnet::BaudRateValue(9600), (Bytes{0x00, 0x00, 0x25, 0x80}));
    // Four different bytes, so that any mistake in their order shows.
    EXPECT_EQ(telnet::BaudRateValue(0x12345678), (Bytes{0x12, 0x34, 0x56, 0x78}));

    namespace platform = q8user::platform;
    // Code 5 has no value although 5 is itself the value for space parity: platform codes must be
    // mapped, not passed through.
    const std::pair<uint8_t, std::optional<uint8_t>> parities[] = {
        {platform::kParityNone, 1}, {platform::kParityOdd, 2},   {platform::kParityEven, 3},
        {platform::kParityMark, 4}, {platform::kParitySpace, 5}, {5, std::nullopt},
        {255, std::nullopt}};
    // The int conversion prints the code as a number; a uint8_t would be written as a character.
    for (const auto& [code, value] : parities)
        EXPECT_EQ(telnet::ParityValue(code), value) << "parity code " << int{code};

    // The values do not follow the length of the stop bits: two is 2 and one and a half is 3.
    const std::pair<uint8_t, std::optional<uint8_t>> stopSizes[] = {
        {platform::kOneStopBit, 1},
        {platform::kTwoStopBits, 2},
        {platform::kOneAndHalfStopBits, 3},
        {3, std::nullopt}};
    for (const auto& [code, value] : stopSizes)
        EXPECT_EQ(telnet::StopSizeValue(code), value) << "stop bits code " << int{code};
}

// Everything options answers to the events decoded from wire.
Bytes AnswersTo(telnet::Options& options, const Bytes& wire) {
    // Each call decodes with a new decoder, so wire must hold whole commands, while options
    // remembers what was agreed or refused from one call to the next.
    Bytes answers;
    for (const telnet::Event& event : Decode(wire).events) options.Answer(event, answers);
    return answers;
}

// What ser2net 4 sends first on a telnet(rfc2217) accepter.
const Bytes kSer2netGreeting{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE,
                             0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C};

TEST(TelnetOptions, AnswersSer2netsGreetingOnceWithoutOpening) {
    telnet::Options options;
    EXPECT_EQ(options.ComPortAccepted(), std::nullopt);
    // Seven commands get six answers, in the order they arrived. Nothing was opened, so each
    // request to turn something on is new and needs a reply.
    EXPECT_EQ(Hex(AnswersTo(options, kSer2netGreeting)),
              Hex({0xFF, 0xFD, 0x03,     // DO SGA to WILL SGA
                   0xFF, 0xFB, 0x03,     // WILL SGA to DO SGA
                   0xFF, 0xFE, 0x01,     // DONT ECHO to WILL ECHO; DONT ECHO needs nothing
                   0xFF, 0xFB, 0x00,     // WILL BINARY to DO BINARY
                   0xFF, 0xFD, 0x00,     // DO BINARY to WILL BINARY
                   0xFF, 0xFB, 0x2C}));  // WILL COM-PORT to DO COM-PORT
    EXPECT_EQ(options.ComPortAccepted(), true);
    // Repeating a request for what is already agreed, or an offer already refused, changes nothing
    // and so gets no answer.
    EXPECT_EQ(Hex(AnswersTo(options, kSer2netGreeting)), "") << "the same greeting again";
}

TEST(TelnetOptions, AfterOpeningOnlyWhatWasNotAskedIsAnswered) {
    telnet::Options options;
    Bytes opening;
    options.Open(opening);
    EXPECT_EQ(Hex(opening),
              Hex({0xFF, 0xFB, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFD, 0x03}));
    // The server's DO COM-PORT, DO BINARY, WILL BINARY and WILL SGA now count as replies to the
    // opening. That leaves DO SGA and WILL ECHO, which the opening did not mention.
    EXPECT_EQ(Hex(AnswersTo(options, kSer2netGreeting)),
              Hex({0xFF, 0xFB, 0x03, 0xFF, 0xFE, 0x01}));  // WILL SGA, DONT ECHO
    EXPECT_EQ(options.ComPortAccepted(), true);
    EXPECT_EQ(Hex(AnswersTo(options, kSer2netGreeting)), "");
    Bytes again;
    options.Open(again);
    EXPECT_EQ(Hex(again), "") << "opening twice asks nothing already agreed";
}

TEST(TelnetOptions, RefusalsAndTurningOff) {
    struct Case {
        const char* what;
        Bytes opening;  // what the client said first (empty: nothing)
        Bytes server;
        Bytes answers;
        // No value while the server has neither accepted nor refused COM-PORT on the client's
        // side, and false once it has refused it or turned it off. The server's own offer of the
        // option does not count.
        std::optional<bool> comPort;
    };
    const Bytes open{0xFF};  // any non-empty opening: Open() is called
    // Each direction of an option has its own state, and only a change that was not asked for is
    // answered. In the BINARY case the first DO accepts our WILL silently, the first DONT turns it
    // off and gets WONT, the second DONT changes nothing, and the last DO is a new request that
    // gets WILL.
    const Case cases[] = {
        {"DONT COM-PORT refuses our request, without a reply", open, {0xFF, 0xFE, 0x2C}, {}, false},
        {"DONT COM-PORT after DO turns it off and is confirmed",
         {},
         {0xFF, 0xFD, 0x2C, 0xFF, 0xFE, 0x2C, 0xFF, 0xFE, 0x2C},
         {0xFF, 0xFB, 0x2C, 0xFF, 0xFC, 0x2C},
         false},
        {"the server offering COM-PORT itself is refused once",
         {},
         {0xFF, 0xFB, 0x2C, 0xFF, 0xFB, 0x2C},
         {0xFF, 0xFE, 0x2C},
         std::nullopt},
        {"unknown options are refused once each way",
         {},
         {0xFF, 0xFD, 0x18, 0xFF, 0xFB, 0x18, 0xFF, 0xFD, 0x18, 0xFF, 0xFB, 0x18},
         {0xFF, 0xFC, 0x18, 0xFF, 0xFE, 0x18},
         std::nullopt},
        {"WONT and DONT of what is off need nothing",
         {},
         {0xFF, 0xFC, 0x00, 0xFF, 0xFE, 0x03, 0xFF, 0xFC, 0x05, 0xFF, 0xFE, 0x05},
         {},
         std::nullopt},
        {"BINARY turned off after agreeing is confirmed once, then asked again agreed again",
         open,
         {0xFF, 0xFD, 0x00, 0xFF, 0xFE, 0x00, 0xFF, 0xFE, 0x00, 0xFF, 0xFD, 0x00},
         {0xFF, 0xFC, 0x00, 0xFF, 0xFB, 0x00},
         std::nullopt},
        {"the server's refusal of our DO BINARY needs no reply",
         open,
         {0xFF, 0xFC, 0x00, 0xFF, 0xFC, 0x03},
         {},
         std::nullopt},
        {"subnegotiations and commands are not answered",
         open,
         {0xFF, 0xFA, 0x2C, 0x6B, 0x00, 0xFF, 0xF0, 0xFF, 0xF1},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New options for each case, since refusals and agreements are remembered.
        telnet::Options options;
        Bytes ignored;
        // The opening's own bytes are not compared here; the call matters for the requests it
        // leaves waiting for a reply.
        if (!c.opening.empty()) options.Open(ignored);
        EXPECT_EQ(Hex(AnswersTo(options, c.server)), Hex(c.answers));
        EXPECT_EQ(options.ComPortAccepted(), c.comPort);
    }
}

TEST(TelnetOptions, TwoEndsWithThisPolicyFallQuiet) {
    // Two clients talking to each other: each opens, then answers the other until neither has
    // anything to say. Any answer to an answer would keep them going.
    telnet::Options a, b;
    Bytes toB, toA;
    a.Open(toB);
    b.Open(toA);
    int rounds = 0;
    // The limit of 10 ends the loop should the two ends keep answering each other.
    for (; (!toA.empty() || !toB.empty()) && rounds < 10; ++rounds) {
        // Both answers are worked out from this round's bytes before either buffer is replaced, as
        // if the two ends spoke at the same time.
        Bytes nextToA = AnswersTo(b, toB);
        Bytes nextToB = AnswersTo(a, toA);
        toA = std::move(nextToA);
        toB = std::move(nextToB);
    }
    // In the first round each end answers the other's opening with DONT COM-PORT and WILL SGA. In
    // the second these arrive as replies to its own requests, nothing is sent, and the loop ends
    // with rounds at 2.
    EXPECT_LE(rounds, 2);
    EXPECT_TRUE(toA.empty() && toB.empty());
    // Each refuses the other's COM-PORT offer: only a server agrees to that.
    EXPECT_EQ(a.ComPortAccepted(), false);
    EXPECT_EQ(b.ComPortAccepted(), false);
}

}  // namespace
