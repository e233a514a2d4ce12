/*
 * Turns the URL of a network port into a NetworkAddress and back. The scheme table fixes transport
 * and TLS; the text before '?' then goes to ParseAuthority and the pieces after it, split at '&',
 * go to ParseOption one by one. The scheme has to be stored first, because the option checks
 * depend on the transport and TLS flag. The first failure ends the parse with a single reason.
 * Hosts and file names are only stored as text; nothing is resolved or opened here.
 */
#include "platform/net/network_address.h"

#include <array>
#include <charconv>

namespace q8user::platform::net {

namespace {

struct Scheme {
    std::string_view prefix;
    Transport transport;
    bool tls;
};

// No prefix here is the start of another, so the order of the rows does not matter.
// NetworkAddressText searches the same rows in the other direction.
constexpr std::array<Scheme, 4> kSchemes{{
    {"rfc2217+tls://", Transport::Rfc2217, true},
    {"tcp+tls://", Transport::RawTcp, true},
    {"rfc2217://", Transport::Rfc2217, false},
    {"tcp://", Transport::RawTcp, false},
}};

const Scheme* SchemeOf(std::string_view text) noexcept {
    for (const Scheme& scheme : kSchemes) {
        if (text.substr(0, scheme.prefix.size()) == scheme.prefix) return &scheme;
    }
    return nullptr;
}

// The result is false in every case, so a parser can record its reason and give up in one return
// statement. A null error drops the reason.
bool Fail(std::string* error, std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
}

// Appended piece by piece: "'" + std::string(text) made GCC 12 at -O3 report an overlapping
// copy that cannot happen (-Wrestrict).
std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}

// The whole text must be digits: from_chars skips no spaces and takes no sign for the unsigned
// types used here, and stop != end refuses a tail as in "80x". A number too large for the type
// comes back as a problem, not as a wrapped value.
template <typename Number>
std::optional<Number> NumberOf(std::string_view text, Number most) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    if (text.empty() || problem != std::errc() || stop != end || value > most) return std::nullopt;
    return value;
}

// host:port, [v6]:port
bool ParseAuthority(std::string_view authority, std::string_view whole, NetworkAddress& address,
                    std::string* error) {
    std::string_view host;
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return Fail(error, "no closing ']' in " + Quoted(whole));
        host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
    } else {
        // Split at the last colon, so a bare "::1:2217" leaves "::1" as host. The colon still in
        // it gives the missing brackets away.
        const size_t colon = authority.rfind(':');
        host = authority.substr(0, colon == std::string_view::npos ? authority.size() : colon);
        // The rest keeps its colon, as in the bracket branch, so one test below serves both and
        // also refuses "[::1]2217".
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (host.find(':') != std::string_view::npos)
            return Fail(error, "an IPv6 address goes in brackets: " + Quoted(whole));
    }
    if (host.empty()) return Fail(error, "no host in " + Quoted(whole));
    if (rest.empty() || rest.front() != ':') return Fail(error, "no port in " + Quoted(whole));
    const auto port = NumberOf<uint32_t>(rest.substr(1), 65535);
    if (!port || *port == 0) return Fail(error, "bad port number in " + Quoted(whole));
    // Through unsigned char, bytes from 0x80 up do not turn negative and pass for control
    // characters. Refusing '@' keeps a user name out of the host.
    for (const char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '?' || c == '@')
            return Fail(error, "bad host in " + Quoted(whole));
    }
    address.host = std::string(host);
    address.port = static_cast<uint16_t>(*port);
    return true;
}

// "115200n81": rate, parity letter, data bits, stop bits.
std::optional<CommState> LineOf(std::string_view text) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Exactly three characters must follow the rate: "115200n81" has 6 digits and 9 characters,
    // while "9600n1" is one short and is refused.
    if (digits == 0 || text.size() != digits + 3) return std::nullopt;
    const auto rate = NumberOf<uint32_t>(text.substr(0, digits), 4000000);
    constexpr std::string_view kParities = "noems";  // in the order of the parity codes
    // The index found is itself the parity code: 'e' stands at 2, which is kParityEven. Capital
    // letters are not found.
    const size_t parity = kParities.find(text[digits]);
    const char size = text[digits + 1];
    const char stop = text[digits + 2];
    if (!rate || *rate == 0 || parity == std::string_view::npos || size < '5' || size > '8' ||
        (stop != '1' && stop != '2'))
        return std::nullopt;
    CommState line;
    line.baudRate = *rate;
    line.byteSize = static_cast<uint8_t>(size - '0');
    line.parity = static_cast<uint8_t>(parity);
    line.stopBits = stop == '1' ? kOneStopBit : kTwoStopBits;
    return line;
}

bool ParseOption(std::string_view option, std::string_view whole, NetworkAddress& address,
                 std::string* error) {
    const size_t equals = option.find('=');
    // An empty piece, as between the two signs of "&&", has no '=' and fails here too. Only the
    // first '=' splits, so a file name may contain more of them.
    if (equals == std::string_view::npos || equals == option.size() - 1)
        return Fail(error, "option without a value in " + Quoted(whole));
    const std::string_view name = option.substr(0, equals);
    const std::string_view value = option.substr(equals + 1);
    if (name == "latency") {
        const auto latency = NumberOf<uint32_t>(value, kMostLatencyMs);
        if (!latency)
            return Fail(error, "latency must be 0 to " + std::to_string(kMostLatencyMs) +
                                   " ms in " + Quoted(whole));
        address.latencyMs = *latency;
    } else if (name == "line") {
        if (address.transport != Transport::RawTcp)
            return Fail(error,
                        "line= is for tcp:// ports (an rfc2217:// port sets the server's "
                        "line itself) in " +
                            Quoted(whole));
        address.serverLine = LineOf(value);
        if (!address.serverLine)
            return Fail(error, "bad line setting " + Quoted(value) +
                                   " (for example 115200n81) in " + Quoted(whole));
    } else if (name == "ca") {
        address.caFile = std::string(value);
    } else if (name == "cert") {
        address.certFile = std::string(value);
    } else if (name == "key") {
        address.keyFile = std::string(value);
    } else {
        return Fail(error, "unknown option " + Quoted(name) + " in " + Quoted(whole) +
                               " (latency, line, ca, cert, key)");
    }
    // Checked after the value is stored, which does no harm: on failure ParseNetworkAddress
    // discards the whole address.
    if ((name == "ca" || name == "cert" || name == "key") && !address.tls)
        return Fail(error, Quoted(name) + " needs a +tls scheme in " + Quoted(whole));
    return true;
}

}  // namespace

bool IsNetworkName(std::string_view text) noexcept {
    return SchemeOf(text) != nullptr;
}

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text, std::string* error) {
    const Scheme* scheme = SchemeOf(text);
    if (scheme == nullptr) {
        Fail(error, Quoted(text) +
                        " is not a network port (rfc2217://, tcp://, rfc2217+tls://, "
                        "tcp+tls://)");
        return std::nullopt;
    }
    NetworkAddress address;
    address.transport = scheme->transport;
    address.tls = scheme->tls;
    std::string_view rest = text.substr(scheme->prefix.size());
    const size_t query = rest.find('?');
    std::string_view authority = rest.substr(0, query);
    if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
    if (!ParseAuthority(authority, text, address, error)) return std::nullopt;
    if (query == std::string_view::npos) return address;
    std::string_view options = rest.substr(query + 1);
    // A lone '?' or a trailing '&' leaves nothing to parse and is accepted. When an option is
    // repeated, the last value wins.
    while (!options.empty()) {
        const size_t amp = options.find('&');
        if (!ParseOption(options.substr(0, amp), text, address, error)) return std::nullopt;
        if (amp == std::string_view::npos) break;
        options.remove_prefix(amp + 1);
    }
    return address;
}

std::string NetworkAddressText(const NetworkAddress& address) {
    std::string text;
    for (const Scheme& scheme : kSchemes) {
        if (scheme.transport == address.transport && scheme.tls == address.tls)
            text = std::string(scheme.prefix);
    }
    // The host is stored without brackets, so they are put back when it contains a colon;
    // otherwise the text could not be parsed again.
    const bool v6 = address.host.find(':') != std::string::npos;
    text += v6 ? "[" + address.host + "]" : address.host;
    return text + ":" + std::to_string(address.port);
}

}  // namespace q8user::platform::net
