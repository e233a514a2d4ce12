// The telnet decoder of network ports over whatever a server might send: byte 0 picks the size
// of the pieces the rest is fed in, the rest is the stream. Decoding must not depend on how the
// stream is cut, never yields more data than it was given, keeps subnegotiations within their
// bound, and what it yields as data, escaped again, decodes to the same data. The client's
// answers to what it decoded are negotiations only, at most one per event, and none to an
// event repeated.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/net/telnet_codec.h"

namespace {

namespace telnet = q8user::platform::net::telnet;

struct Decoded {
    std::vector<uint8_t> data;
    std::vector<telnet::Event> events;
};

bool Same(const telnet::Event& a, const telnet::Event& b) {
    return a.kind == b.kind && a.option == b.option && a.payload == b.payload;
}

bool Same(const Decoded& a, const Decoded& b) {
    return a.data == b.data &&
           std::equal(a.events.begin(), a.events.end(), b.events.begin(), b.events.end(),
                      [](const auto& x, const auto& y) { return Same(x, y); });
}

Decoded DecodeInPieces(const uint8_t* bytes, size_t size, size_t piece) {
    telnet::Decoder decoder;
    Decoded out;
    for (size_t from = 0; from < size; from += piece)
        decoder.Feed(bytes + from, std::min(piece, size - from), out.data, out.events);
    return out;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

// Answers only ever negotiate: whole IAC verb option triplets, nothing else.
void CheckOnlyNegotiations(const std::vector<uint8_t>& wire) {
    const Decoded decoded = DecodeInPieces(wire.data(), wire.size(), wire.size() + 1);
    Check(decoded.data.empty());
    Check(wire.size() == 3 * decoded.events.size());
    for (const telnet::Event& event : decoded.events)
        Check(event.kind != telnet::Event::Kind::Subnegotiation &&
              event.kind != telnet::Event::Kind::Command);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 16;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    const Decoded whole = DecodeInPieces(stream, length, length + 1);
    Check(whole.data.size() <= length);
    for (const telnet::Event& event : whole.events)
        Check(event.payload.size() <= telnet::kMostSubnegotiation);
    Check(Same(DecodeInPieces(stream, length, 1), whole));
    Check(Same(DecodeInPieces(stream, length, piece), whole));

    std::vector<uint8_t> escaped;
    telnet::AppendEscaped(whole.data.data(), whole.data.size(), escaped);
    const Decoded again = DecodeInPieces(escaped.data(), escaped.size(), piece);
    Check(again.data == whole.data && again.events.empty());

    // The client answers each event at most once: the same event again right after it changes
    // nothing, so it is not answered (two ends that each answered it would loop).
    telnet::Options client;
    std::vector<uint8_t> answers;
    if (data[0] & 0x80) client.Open(answers);
    size_t negotiations = 0;
    for (const telnet::Event& event : whole.events) {
        const size_t before = answers.size();
        client.Answer(event, answers);
        Check(answers.size() - before <= 3);
        const size_t once = answers.size();
        client.Answer(event, answers);
        Check(answers.size() == once);
        if (event.kind != telnet::Event::Kind::Subnegotiation &&
            event.kind != telnet::Event::Kind::Command)
            ++negotiations;
    }
    CheckOnlyNegotiations(answers);
    Check(answers.size() <= 3 * (negotiations + 4));
    return 0;
}
