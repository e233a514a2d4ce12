// A network port over a socket pair whose other end the test plays as the server: write pacing
// at the line's rate, the latency allowance, a raw port's fixed line, and a connection that
// ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/raw_tcp_port.h"
#include "platform/net/tcp_connect.h"
#include "platform/unique_fd.h"

namespace {

using q8user::platform::CommState;
using q8user::platform::CommTimeouts;
using q8user::platform::UniqueFd;
namespace net = q8user::platform::net;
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

// A raw port on one end of a socket pair; the test is the server on the other.
struct RawPair {
    explicit RawPair(uint32_t latencyMs = 0) {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw 1;
        server.reset(ends[1]);
        port = net::MakeRawTcpPort(net::MakeTcpStream(UniqueFd(ends[0])), latencyMs);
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

    UniqueFd server;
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

}  // namespace
