// The URL of a port behind a serial server: what each form names, and the reason a malformed one
// is refused.
#include "platform/net/network_address.h"

#include <gtest/gtest.h>

namespace {

using q8user::platform::net::NetworkAddress;
using q8user::platform::net::ParseNetworkAddress;
using q8user::platform::net::Transport;

// One accepted URL with the fields it must parse into. The table row drives both directions: the
// URL is parsed, then the result is turned back into text and compared.
struct Good {
    const char* url;
    Transport transport;
    bool tls;
    // Without the brackets an IPv6 literal has in the URL: "[::1]" must come out as "::1".
    const char* host;
    uint16_t port;
    // 0 where the URL has no latency option.
    uint32_t latencyMs;
    // Not always the same as url: a trailing slash and the options are left out, while an IPv6
    // host gets its brackets back.
    const char* text;  // NetworkAddressText
};

TEST(NetworkAddress, WellFormedUrls) {
    const Good cases[] = {
        {"rfc2217://plant-gw:4001", Transport::Rfc2217, false, "plant-gw", 4001, 0,
         "rfc2217://plant-gw:4001"},
        {"tcp://10.0.0.7:23/", Transport::RawTcp, false, "10.0.0.7", 23, 0, "tcp://10.0.0.7:23"},
        {"rfc2217+tls://[::1]:2217?latency=250", Transport::Rfc2217, true, "::1", 2217, 250,
         "rfc2217+tls://[::1]:2217"},
        {"tcp+tls://gw:65535?ca=/etc/ca.pem&cert=c.pem&key=k.pem", Transport::RawTcp, true, "gw",
         65535, 0, "tcp+tls://gw:65535"},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        const auto address = ParseNetworkAddress(c.url, &error);
        // Must stop here on a refusal, since the lines below dereference the result; the rows
        // after it are then not run.
        ASSERT_TRUE(address) << error;
        EXPECT_EQ(address->transport, c.transport);
        EXPECT_EQ(address->tls, c.tls);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->latencyMs, c.latencyMs);
        EXPECT_EQ(NetworkAddressText(*address), c.text);
    }
    // The file options have no column in the table, so they are checked here, on a call that
    // leaves out the error argument.
    const auto tls = ParseNetworkAddress("tcp+tls://gw:1?ca=/etc/ca.pem&cert=c.pem&key=k.pem");
    ASSERT_TRUE(tls);
    EXPECT_EQ(tls->caFile, "/etc/ca.pem");
    EXPECT_EQ(tls->certFile, "c.pem");
    EXPECT_EQ(tls->keyFile, "k.pem");
}

TEST(NetworkAddress, ARawServersLineIsReadAsSer2netWritesIt) {
    // 19200e72 reads as 19200 baud, even parity, 7 data bits and 2 stop bits.
    const auto address = ParseNetworkAddress("tcp://gw:4001?line=19200e72");
    ASSERT_TRUE(address && address->serverLine);
    EXPECT_EQ(address->serverLine->baudRate, 19200u);
    EXPECT_EQ(address->serverLine->parity, q8user::platform::kParityEven);
    EXPECT_EQ(address->serverLine->byteSize, 7);
    EXPECT_EQ(address->serverLine->stopBits, q8user::platform::kTwoStopBits);
    // Without line= the setting stays empty rather than taking a default.
    EXPECT_FALSE(ParseNetworkAddress("tcp://gw:4001")->serverLine);
}

TEST(NetworkAddress, MalformedUrlsAreRefusedWithTheirReason) {
    // Each URL is paired with a fragment of its expected message. The numeric rows sit just
    // outside the limits: ports 0 and 65536, latency 60001.
    const std::pair<const char*, const char*> cases[] = {
        {"serial:///dev/ttyUSB0", "is not a network port"},
        {"tcp://gw", "no port"},
        {"tcp://:4001", "no host"},
        {"tcp://gw:0", "bad port number"},
        {"tcp://gw:65536", "bad port number"},
        {"tcp://gw:40x1", "bad port number"},
        {"tcp://::1:4001", "brackets"},
        {"tcp://[::1:4001", "no closing ']'"},
        {"tcp://g w:4001", "bad host"},
        {"rfc2217://gw:4001?latency=60001", "latency must be 0 to 60000"},
        {"rfc2217://gw:4001?latency=", "without a value"},
        {"rfc2217://gw:4001?speed=fast", "unknown option"},
        {"rfc2217://gw:4001?ca=/etc/ca.pem", "needs a +tls scheme"},
        {"rfc2217://gw:4001?line=9600n81", "line= is for tcp://"},
        {"tcp://gw:4001?line=9600x81", "bad line setting"},
        {"tcp://gw:4001?line=9600n9", "bad line setting"},
        {"tcp://gw:4001?line=n81", "bad line setting"},
    };
    for (const auto& [url, reason] : cases) {
        SCOPED_TRACE(url);
        std::string error;
        EXPECT_FALSE(ParseNetworkAddress(url, &error));
        // A substring match, so the wording around the fragment may change without breaking the
        // test.
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

}  // namespace
