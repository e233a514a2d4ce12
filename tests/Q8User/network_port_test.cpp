// A network port over a socket pair whose other end the test plays as the server: write pacing
// at the line's rate, the latency allowance, a raw port's fixed line, a connection that ends,
// and the telnet COM port option (negotiation, line changes and their confirmations, escaping,
// the purge in front of the next request). The server's answers are sent before the call that
// waits for them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/raw_tcp_port.h"
#include "platform/net/rfc2217_port.h"
#include "platform/net/tcp_connect.h"
#include "platform/unique_fd.h"

namespace {

using q8user::platform::CommState;
using q8user::platform::CommTimeouts;
using q8user::platform::UniqueFd;
namespace net = q8user::platform::net;
namespace telnet = q8user::platform::net::telnet;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr CommTimeouts kLibraryTimeouts{150, 4, 150, 4, 150};  // as the library sets them
constexpr CommState k9600{9600, 8, q8user::platform::kParityNone, q8user::platform::kOneStopBit,
                          false};

template <typename Body>
Seconds TimeOf(Body&& body) {
    const auto start = Clock::now();
    body();
    return Clock::now() - start;
}

// One end of a socket pair for the port; the test is the server on the other.
struct SocketPair {
    SocketPair() {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw 1;
        client.reset(ends[0]);
        server.reset(ends[1]);
    }
    Bytes ServerReceives() {
        Bytes all;
        std::array<uint8_t, 4096> chunk{};
        for (;;) {
            const ssize_t got = ::recv(server.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (got <= 0) return all;
            all.insert(all.end(), chunk.begin(), chunk.begin() + got);
        }
    }
    void ServerSends(const Bytes& bytes) {
        ASSERT_EQ(::send(server.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    UniqueFd client;  // until the port takes it
    UniqueFd server;
};

struct RawPair : SocketPair {
    explicit RawPair(uint32_t latencyMs = 0)
        : port(net::MakeRawTcpPort(net::MakeTcpStream(std::move(client)), latencyMs)) {}
    std::unique_ptr<net::NetworkPort> port;
};

// The line time of n bytes at 9600 bit/s, 8N1.
Seconds LineTime(size_t bytes) {
    return Seconds(static_cast<double>(bytes) * 10.0 / 9600.0);
}

// A write returns once no more than the output queue (100 bytes) of line time is left ahead.
TEST(NetworkPortPacing, WriteReturnsWhenTheQueueOfLineTimeIsLeft) {
    const struct {
        size_t first, second;  // bytes of two writes back to back
        size_t waited;         // bytes of line time the two writes wait for in all
    } cases[] = {
        {500, 0, 400},    // one long write: all but the queue
        {80, 0, 0},       // fits in the queue: returns at once
        {80, 80, 60},     // the second write overfills the queue by 60
        {300, 300, 500},  // the second waits for the whole of its own line time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " then " << c.second);
        RawPair pair;
        ASSERT_TRUE(pair.port->WriteCommState(k9600));
        ASSERT_TRUE(pair.port->SetQueueSizes(100, 100));
        ASSERT_TRUE(pair.port->SetTimeouts(kLibraryTimeouts));
        const Bytes first(c.first, 0x55), second(c.second, 0xAA);
        const Seconds took = TimeOf([&] {
            EXPECT_EQ(pair.port->Write(first.data(), static_cast<uint32_t>(first.size())).count,
                      first.size());
            if (!second.empty()) {
                const auto put =
                    pair.port->Write(second.data(), static_cast<uint32_t>(second.size()));
                EXPECT_EQ(put.count, second.size());
            }
        });
        EXPECT_EQ(pair.ServerReceives().size(), c.first + c.second);
        const Seconds expected = LineTime(c.waited);
        if (c.waited == 0) {
            EXPECT_LT(took, LineTime(c.first));
        } else {
            EXPECT_GT(took / expected, 0.95);
            EXPECT_LT(took, expected + Seconds(5));  // hang guard
        }
    }
}

// The device answers a request only once it has heard all of it: an answer read after a write
// shows the line has caught up, and the next write goes at once. Without an answer (nothing
// read, or a read that timed out) the estimate stands and the next write waits for the line.
TEST(NetworkPortPacing, AnswerAfterAWriteShowsTheLineHasCaughtUp) {
    const struct {
        const char* what;
        bool read;      // the host reads between the writes
        bool answered;  // the server has sent the device's answer by then
    } cases[] = {
        {"answered", true, true},
        {"read timed out", true, false},
        {"not read", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawPair pair;
        ASSERT_TRUE(pair.port->WriteCommState(k9600));
        ASSERT_TRUE(pair.port->SetQueueSizes(100, 100));
        ASSERT_TRUE(pair.port->SetTimeouts({10, 0, 10, 4, 500}));
        const Bytes request(100, 0x55), next(80, 0xAA);
        ASSERT_EQ(pair.port->Write(request.data(), 100).count, 100u);  // fills the queue
        if (c.answered) pair.ServerSends({0x01, 0x02});
        if (c.read) {
            std::array<uint8_t, 2> reply{};
            EXPECT_EQ(pair.port->Read(reply.data(), 2).count, c.answered ? 2u : 0u);
        }
        const Seconds took =
            TimeOf([&] { EXPECT_EQ(pair.port->Write(next.data(), 80).count, 80u); });
        EXPECT_EQ(pair.ServerReceives().size(), 180u);
        if (c.answered) {
            EXPECT_LT(took, LineTime(40));
        } else {
            // 100 bytes still ahead but for the read's 10 ms, and 80 more: about 77 to wait for
            EXPECT_GT(took / LineTime(60), 0.95);
            EXPECT_LT(took, LineTime(80) + Seconds(5));  // hang guard
        }
    }
}

// Without a known rate (no line set yet) or without a queue size, nothing is paced.
TEST(NetworkPortPacing, UnpacedWithoutRateOrQueueSize) {
    for (const bool rateKnown : {false, true}) {
        SCOPED_TRACE(rateKnown);
        RawPair pair;
        if (rateKnown) {
            ASSERT_TRUE(pair.port->WriteCommState(k9600));
        } else {
            ASSERT_TRUE(pair.port->SetQueueSizes(100, 100));
        }
        ASSERT_TRUE(pair.port->SetTimeouts(kLibraryTimeouts));
        const Bytes bytes(500, 0x55);
        const Seconds took = TimeOf([&] { pair.port->Write(bytes.data(), 500); });
        EXPECT_LT(took, LineTime(400));
    }
}

// The latency allowance lengthens the read time-outs: a read of nothing ends after the total
// time-out plus the allowance, and a gap shorter than interval plus allowance does not end it.
TEST(NetworkPortTimeouts, LatencyIsAddedToEveryReadTimeout) {
    for (const uint32_t latency : {0u, 300u}) {
        SCOPED_TRACE(latency);
        RawPair pair(latency);
        ASSERT_TRUE(pair.port->SetTimeouts({50, 0, 100, 0, 100}));
        EXPECT_EQ(pair.port->Timeouts().readTotalConstant, 100u);  // as set
        std::array<uint8_t, 4> buffer{};
        const Seconds silent =
            TimeOf([&] { EXPECT_EQ(pair.port->Read(buffer.data(), 4).count, 0u); });
        EXPECT_GT(silent, Seconds((100 + latency) / 1000.0 * 0.95));

        // Two bytes 150 ms apart: past the bare interval, within interval plus 300 ms.
        pair.ServerSends({1});
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            pair.ServerSends({2});
        });
        ASSERT_TRUE(pair.port->SetTimeouts({50, 0, 2000, 0, 100}));
        const auto got = pair.port->Read(buffer.data(), 4);
        later.join();
        EXPECT_EQ(got.count, latency == 0 ? 1u : 2u);
    }
}

TEST(NetworkPortLine, RawPortTakesItsFirstLineAndRefusesChanges) {
    RawPair pair;
    CommState state{};
    ASSERT_TRUE(pair.port->ReadCommState(state));
    EXPECT_EQ(state.baudRate, 0u);  // not known before the host says
    ASSERT_TRUE(pair.port->WriteCommState(k9600));
    ASSERT_TRUE(pair.port->WriteCommState(k9600));  // no change
    ASSERT_TRUE(pair.port->ReadCommState(state));
    EXPECT_EQ(state.baudRate, 9600u);

    CommState faster = k9600;
    faster.baudRate = 19200;
    EXPECT_FALSE(pair.port->WriteCommState(faster));
    EXPECT_EQ(pair.port->LastError(), net::kRawLineChangeRefused);
    ASSERT_TRUE(pair.port->ReadCommState(state));
    EXPECT_EQ(state.baudRate, 9600u);
    EXPECT_TRUE(pair.ServerReceives().empty());  // nothing went to the server
}

// A server that takes nothing for the whole write time-out is stuck: the port gives up on it.
TEST(NetworkPortData, StuckServerEndsTheLink) {
    RawPair pair;
    ASSERT_TRUE(pair.port->SetTimeouts({150, 0, 150, 0, 100}));
    const Bytes flood(8 << 20, 0x55);  // more than the socket pair holds
    const Seconds took = TimeOf([&] {
        EXPECT_TRUE(pair.port->Write(flood.data(), static_cast<uint32_t>(flood.size())).failed);
    });
    EXPECT_LT(took, Seconds(5));  // hang guard
    std::array<uint8_t, 4> buffer{};
    EXPECT_TRUE(pair.port->Read(buffer.data(), 4).failed);
    EXPECT_FALSE(pair.port->SetTimeouts(kLibraryTimeouts));
    EXPECT_FALSE(pair.port->LastError().empty());
}

TEST(NetworkPortData, DiscardDropsWhatHasArrived) {
    RawPair pair;
    ASSERT_TRUE(pair.port->SetTimeouts(kLibraryTimeouts));
    pair.ServerSends({1, 2, 3});
    EXPECT_EQ(pair.port->WaitForQueued(3, 1000), 3u);
    ASSERT_TRUE(pair.port->DiscardInput());
    EXPECT_EQ(pair.port->QueuedBytes(), 0u);
    pair.ServerSends({4, 5});
    std::array<uint8_t, 2> buffer{};
    ASSERT_EQ(pair.port->Read(buffer.data(), 2).count, 2u);
    EXPECT_EQ(buffer, (std::array<uint8_t, 2>{4, 5}));
}

TEST(NetworkPortData, ClosedConnectionFailsEveryLaterCall) {
    RawPair pair;
    ASSERT_TRUE(pair.port->WriteCommState(k9600));
    ASSERT_TRUE(pair.port->SetTimeouts(kLibraryTimeouts));
    pair.server.reset();
    EXPECT_FALSE(pair.port->SetTimeouts(kLibraryTimeouts));
    EXPECT_EQ(pair.port->QueuedBytes(), std::nullopt);
    std::array<uint8_t, 4> buffer{};
    EXPECT_TRUE(pair.port->Read(buffer.data(), 4).failed);
    EXPECT_TRUE(pair.port->Write(buffer.data(), 4).failed);
    EXPECT_FALSE(pair.port->DiscardInput());
    CommState state{};
    EXPECT_FALSE(pair.port->ReadCommState(state));
    EXPECT_FALSE(pair.port->LastError().empty());
}

// ---------------------------------------------------------------------------------------------
// The COM port option

Bytes Negotiation(uint8_t verb, uint8_t option) {
    Bytes wire;
    telnet::AppendNegotiation(verb, option, wire);
    return wire;
}

Bytes Command(uint8_t command, const Bytes& value) {
    Bytes wire;
    telnet::AppendComPortCommand(command, value, wire);
    return wire;
}

Bytes Confirmation(uint8_t command, const Bytes& value) {
    return Command(static_cast<uint8_t>(command + telnet::kServerReplyOffset), value);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What ser2net greets a client with.
Bytes Ser2netGreeting() {
    return Join(
        {Negotiation(telnet::kWill, telnet::kSuppressGoAhead),
         Negotiation(telnet::kDo, telnet::kSuppressGoAhead),
         Negotiation(telnet::kWill, telnet::kEcho), Negotiation(telnet::kDont, telnet::kEcho),
         Negotiation(telnet::kDo, telnet::kBinary), Negotiation(telnet::kWill, telnet::kBinary),
         Negotiation(telnet::kDo, telnet::kComPortOption)});
}

Bytes ConfirmLine(const CommState& line) {
    return Join({Confirmation(telnet::kSetBaudRate, telnet::BaudRateValue(line.baudRate)),
                 Confirmation(telnet::kSetDataSize, {line.byteSize}),
                 Confirmation(telnet::kSetParity, {*telnet::ParityValue(line.parity)}),
                 Confirmation(telnet::kSetStopSize, {*telnet::StopSizeValue(line.stopBits)})});
}

// A port opened against a server that greets as ser2net does, at 9600 8N1.
struct TelnetPair : SocketPair {
    TelnetPair() {
        ServerSends(Ser2netGreeting());
        std::string error;
        port = net::OpenRfc2217Port(net::MakeTcpStream(std::move(client)), 0, 1000, error);
        if (!port) throw std::runtime_error(error);
        ServerSends(ConfirmLine(k9600));
        if (!port->WriteCommState(k9600) || !port->SetTimeouts(kLibraryTimeouts))
            throw std::runtime_error("no line");
        ServerReceives();  // the opening, the answers and the line
    }
    std::unique_ptr<net::NetworkPort> port;
};

TEST(Rfc2217Port, OpensAgainstSer2netsGreetingAndSetsTheWholeLine) {
    SocketPair pair;
    pair.ServerSends(Ser2netGreeting());
    std::string error;
    auto port = net::OpenRfc2217Port(net::MakeTcpStream(std::move(pair.client)), 0, 1000, error);
    ASSERT_TRUE(port) << error;
    Bytes opening;
    telnet::Options().Open(opening);
    const Bytes sent = pair.ServerReceives();
    ASSERT_GE(sent.size(), opening.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(opening.size())),
              opening);
    const Bytes refuseEcho = Negotiation(telnet::kDont, telnet::kEcho);  // it would talk back
    EXPECT_NE(std::search(sent.begin(), sent.end(), refuseEcho.begin(), refuseEcho.end()),
              sent.end());

    const CommState line{19200, 7, q8user::platform::kParityEven, q8user::platform::kTwoStopBits,
                         false};
    pair.ServerSends(ConfirmLine(line));
    ASSERT_TRUE(port->WriteCommState(line)) << port->LastError();
    EXPECT_EQ(
        pair.ServerReceives(),
        Join({Command(telnet::kSetBaudRate, {0, 0, 0x4B, 0}), Command(telnet::kSetDataSize, {7}),
              Command(telnet::kSetParity, {3}), Command(telnet::kSetStopSize, {2})}));
}

TEST(Rfc2217Port, OpenFailsWhenTheServerRefusesOrSaysNothing) {
    const struct {
        const char* what;
        Bytes greeting;
        const char* reason;
    } cases[] = {
        {"refused",
         Join({Negotiation(telnet::kWill, telnet::kSuppressGoAhead),
               Negotiation(telnet::kDont, telnet::kComPortOption)}),
         "the server refused the COM port option"},
        {"silent", {}, "the server did not take up the COM port option in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        pair.ServerSends(c.greeting);
        std::string error;
        const Seconds took = TimeOf([&] {
            EXPECT_FALSE(
                net::OpenRfc2217Port(net::MakeTcpStream(std::move(pair.client)), 0, 300, error));
        });
        EXPECT_EQ(error, c.reason);
        EXPECT_LT(took, Seconds(5));  // hang guard
    }
}

// Only what changed goes to the server, and only on a change; time-outs are the host's own.
TEST(Rfc2217Port, SendsOnlyRealChanges) {
    TelnetPair pair;
    ASSERT_TRUE(pair.port->WriteCommState(k9600));
    ASSERT_TRUE(pair.port->SetTimeouts({10, 2, 30, 2, 30}));
    ASSERT_TRUE(pair.port->SetQueueSizes(100, 100));
    EXPECT_TRUE(pair.ServerReceives().empty());

    CommState faster = k9600;
    faster.baudRate = 57600;
    pair.ServerSends(Confirmation(telnet::kSetBaudRate, telnet::BaudRateValue(57600)));
    ASSERT_TRUE(pair.port->WriteCommState(faster)) << pair.port->LastError();
    EXPECT_EQ(pair.ServerReceives(), Command(telnet::kSetBaudRate, {0, 0, 0xE1, 0}));
    CommState state{};
    ASSERT_TRUE(pair.port->ReadCommState(state));
    EXPECT_EQ(state.baudRate, 57600u);
}

TEST(Rfc2217Port, ChangeFailsWithoutTheServersConfirmation) {
    const struct {
        const char* what;
        Bytes answer;
    } cases[] = {
        {"no answer", {}},
        {"another rate", Confirmation(telnet::kSetBaudRate, telnet::BaudRateValue(9600))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetPair pair;
        CommState faster = k9600;
        faster.baudRate = 115200;
        pair.ServerSends(c.answer);
        const Seconds took = TimeOf([&] { EXPECT_FALSE(pair.port->WriteCommState(faster)); });
        EXPECT_LT(took, Seconds(net::kLineChangeTimeoutMs / 1000.0 + 5));  // hang guard
        EXPECT_FALSE(pair.port->LastError().empty());
        CommState state{};
        ASSERT_TRUE(pair.port->ReadCommState(state));
        EXPECT_EQ(state.baudRate, 9600u);  // the host keeps what the server last confirmed
    }
}

// Data that arrives while the port waits for a confirmation, with commands among it, is the
// next read's; 0xFF is escaped both ways.
TEST(Rfc2217Port, KeepsDataAroundCommandsAndEscapesFF) {
    TelnetPair pair;
    CommState faster = k9600;
    faster.baudRate = 38400;
    pair.ServerSends(Join({{0x01, 0xFF, 0xFF},
                           {telnet::kIac, 241 /* NOP */},
                           {0x02},
                           Confirmation(telnet::kSetBaudRate, telnet::BaudRateValue(38400)),
                           {0xFF, 0xFF, 0x03}}));
    ASSERT_TRUE(pair.port->WriteCommState(faster)) << pair.port->LastError();
    std::array<uint8_t, 8> buffer{};
    ASSERT_EQ(pair.port->Read(buffer.data(), 5).count, 5u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{0x01, 0xFF, 0x02, 0xFF, 0x03}));

    pair.ServerReceives();
    const Bytes request{0xFF, 0x10, 0xFF};
    ASSERT_EQ(pair.port->Write(request.data(), 3).count, 3u);
    EXPECT_EQ(pair.ServerReceives(), (Bytes{0xFF, 0xFF, 0x10, 0xFF, 0xFF}));
}

// A discard tells the server to purge what it holds from the device, in front of the next
// request and without a round trip of its own.
TEST(Rfc2217Port, DiscardPurgesTheServerInFrontOfTheNextWrite) {
    TelnetPair pair;
    pair.ServerSends({0x07, 0x08});
    ASSERT_EQ(pair.port->WaitForQueued(2, 1000), 2u);
    ASSERT_TRUE(pair.port->DiscardInput());
    ASSERT_TRUE(pair.port->DiscardInput());  // one purge however many discards
    EXPECT_EQ(pair.port->QueuedBytes(), 0u);
    EXPECT_TRUE(pair.ServerReceives().empty());
    const Bytes request{0x21, 0x22};
    ASSERT_EQ(pair.port->Write(request.data(), 2).count, 2u);
    EXPECT_EQ(pair.ServerReceives(),
              Join({Command(telnet::kPurgeData, {telnet::kPurgeReceive}), request}));
    ASSERT_EQ(pair.port->Write(request.data(), 2).count, 2u);
    EXPECT_EQ(pair.ServerReceives(), request);
}

// Once the device has answered the last request in full and nothing more has come, the server
// holds nothing of the device's: the next request goes without a purge. Anything else that may
// have left bytes behind (an answer cut short, more than the answer, no answer read, a line
// change) still puts the purge in front of it.
TEST(Rfc2217Port, PurgesOnlyWhenTheServerMayHoldTheDevicesBytes) {
    const Bytes request{0x21, 0x22};
    const struct {
        const char* what;
        Bytes answer;  // what the server sends after the first request
        bool read;     // the host reads a 2-byte answer
        bool lineChanged;
        bool purged;
    } cases[] = {
        {"answered in full", {0x01, 0x02}, true, false, false},
        {"answer cut short", {0x01}, true, false, true},
        {"more than the answer", {0x01, 0x02, 0x03}, true, false, true},
        {"no answer read", {}, false, false, true},
        {"line changed since", {0x01, 0x02}, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetPair pair;
        ASSERT_TRUE(pair.port->SetTimeouts({10, 0, 10, 4, 150}));
        ASSERT_EQ(pair.port->Write(request.data(), 2).count, 2u);
        pair.ServerSends(c.answer);
        if (c.read) {
            std::array<uint8_t, 2> reply{};
            EXPECT_EQ(pair.port->Read(reply.data(), 2).count, std::min<size_t>(c.answer.size(), 2));
        }
        if (c.lineChanged) {
            CommState faster = k9600;
            faster.baudRate = 19200;
            pair.ServerSends(Confirmation(telnet::kSetBaudRate, telnet::BaudRateValue(19200)));
            ASSERT_TRUE(pair.port->WriteCommState(faster)) << pair.port->LastError();
        }
        ASSERT_TRUE(pair.port->DiscardInput());
        EXPECT_EQ(pair.port->QueuedBytes(), 0u);
        pair.ServerReceives();
        ASSERT_EQ(pair.port->Write(request.data(), 2).count, 2u);
        const Bytes purge = Command(telnet::kPurgeData, {telnet::kPurgeReceive});
        EXPECT_EQ(pair.ServerReceives(), c.purged ? Join({purge, request}) : request);
    }
}

// ---------------------------------------------------------------------------------------------
// Connecting

// A loopback listener of the given family on a free port.
struct Listener {
    explicit Listener(int family) {
        fd.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            length = sizeof v6;
        } else {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof v4;
        }
        if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd.get(), 4) != 0 ||
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            fd.reset();
            return;
        }
        port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    UniqueFd fd;
    uint16_t port = 0;
};

TEST(TcpConnect, ReachesAListenerByNameAndByAddress) {
    Listener v4(AF_INET);
    ASSERT_TRUE(v4.fd);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const net::TcpConnection connection = net::ConnectTcp(host, v4.port, 2000);
        EXPECT_EQ(connection.error, net::ConnectError::None) << connection.detail;
        EXPECT_TRUE(connection.socket);
    }
    Listener v6(AF_INET6);
    if (!v6.fd) GTEST_SKIP() << "no IPv6 loopback here";
    const net::TcpConnection connection = net::ConnectTcp("::1", v6.port, 2000);
    EXPECT_EQ(connection.error, net::ConnectError::None) << connection.detail;
}

TEST(TcpConnect, FailuresSayWhy) {
    uint16_t closedPort = 0;
    {
        Listener gone(AF_INET);
        closedPort = gone.port;  // nothing listens there once it is closed
    }
    const net::TcpConnection refused = net::ConnectTcp("127.0.0.1", closedPort, 2000);
    EXPECT_EQ(refused.error, net::ConnectError::Refused);
    EXPECT_FALSE(refused.detail.empty());

    const Seconds took = TimeOf([] {
        const net::TcpConnection unknown = net::ConnectTcp("q8-no-such-host.invalid", 4001, 2000);
        // A resolver that cannot be reached may not answer in time either.
        EXPECT_TRUE(unknown.error == net::ConnectError::BadAddress ||
                    unknown.error == net::ConnectError::ResolveTimeout)
            << static_cast<int>(unknown.error) << " " << unknown.detail;
    });
    EXPECT_LT(took, Seconds(6));  // hang guard
}

// In a network namespace of its own (its loopback down) nothing can be reached. Needs root.
TEST(TcpConnect, NoRouteIsUnreachable) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
        const net::TcpConnection connection = net::ConnectTcp("127.0.0.1", 4001, 2000);
        ::_exit(connection.error == net::ConnectError::Unreachable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot make a network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
