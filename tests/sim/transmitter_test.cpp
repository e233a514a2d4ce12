/*
 * Checks when scheduled replies become available to send, both whole at their due time and byte by
 * byte at wire speed. Each test queues replies with schedule and then calls take with times
 * computed from one start point, so nothing sleeps and the results do not depend on machine speed.
 * Bytes handed out by one take are gone from the next, so the order of the calls matters.
 */
#include "sim/transmitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace q8sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr LineSettings k9600{4, kParityNone};    // 10 bits a byte: 1041.666 us
constexpr LineSettings k9600Odd{4, kParityOdd};  // 11 bits a byte: 1145.833 us
constexpr LineSettings k115200{0, kParityNone};

// Accepts any settings, so that time alone decides what take returns.
const auto listening = [](const LineSettings&) { return true; };

TEST(Transmitter, ByteTimeCountsTheParityBit) {
    EXPECT_EQ(byteTime(k9600).count(), 1'041'666);
    EXPECT_EQ(byteTime(k9600Odd).count(), 1'145'833);
    // 10 bits at 115200 bit/s last 86,805.55 ns; the expected counts are whole nanoseconds,
    // rounded down.
    EXPECT_EQ(byteTime(k115200).count(), 86'805);
}

TEST(Transmitter, UnpacedRepliesLeaveWholeAtTheirTime) {
    Transmitter tx(false);
    const Clock::time_point t0 = Clock::now();
    tx.schedule({1, 2, 3}, k9600, t0 + milliseconds(20));
    tx.schedule({4, 5}, k9600, t0 + milliseconds(10));
    tx.schedule({6}, k9600, t0 + milliseconds(10));  // same time: after the earlier one
    EXPECT_EQ(tx.nextWake(), t0 + milliseconds(10));
    EXPECT_TRUE(tx.take(t0 + milliseconds(9), listening).empty());
    EXPECT_EQ(tx.take(t0 + milliseconds(10), listening), (Bytes{4, 5, 6}));
    EXPECT_EQ(tx.take(t0 + milliseconds(30), listening), (Bytes{1, 2, 3}));
    EXPECT_FALSE(tx.nextWake());
}

TEST(Transmitter, PacedBytesLeaveAtTheWireRate) {
    Transmitter tx(true);
    const Clock::time_point t0 = Clock::now();
    tx.schedule(Bytes(18, 0xAA), k9600, t0);
    EXPECT_TRUE(tx.take(t0 + microseconds(1000), listening).empty());  // first byte not through
    EXPECT_EQ(tx.nextWake(), t0 + byteTime(k9600));
    EXPECT_EQ(tx.take(t0 + microseconds(5300), listening).size(), 5U);
    // 18740 / 1041.666 is 17.99, so 17 bytes are through; 5 were taken before, which leaves 12.
    EXPECT_EQ(tx.take(t0 + microseconds(18740), listening).size(), 12U);
    EXPECT_EQ(tx.take(t0 + microseconds(18760), listening).size(), 1U);  // 18 x 1041.67 us
    EXPECT_FALSE(tx.nextWake());
}

TEST(Transmitter, PacedRepliesWaitForTheWire) {
    Transmitter tx(true);
    const Clock::time_point t0 = Clock::now();
    tx.schedule(Bytes(10, 1), k9600Odd, t0);                   // busy until 11.46 ms
    tx.schedule(Bytes(2, 2), k9600Odd, t0 + milliseconds(5));  // must wait for it
    const Bytes first = tx.take(t0 + milliseconds(12), listening);
    EXPECT_EQ(first, Bytes(10, 1));
    // Started after the first reply, the second one's first byte is through only at 11.458 + 1.146
    // = 12.604 ms.
    EXPECT_TRUE(tx.take(t0 + milliseconds(12), listening).empty());
    EXPECT_EQ(tx.take(t0 + microseconds(11458 + 2292 + 1), listening), Bytes(2, 2));
}

TEST(Transmitter, RepliesTheHostIsNotListeningToAreLost) {
    for (bool pace : {false, true}) {
        Transmitter tx(pace);
        const Clock::time_point t0 = Clock::now();
        tx.schedule({1, 2, 3}, k9600, t0);
        tx.schedule({4, 5}, k115200, t0);
        int asked = 0;
        const Bytes out = tx.take(t0 + milliseconds(100), [&](const LineSettings& s) {
            // Counts one question per reply, not per byte: two for five bytes, paced or not.
            ++asked;
            return s == k115200;
        });
        EXPECT_EQ(out, (Bytes{4, 5})) << pace;
        EXPECT_EQ(asked, 2);
    }
}

}  // namespace
}  // namespace q8sim
