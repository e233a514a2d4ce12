// A request is never paired with an earlier reply: a reply the device sent twice, or one that
// came after its read gave up, is not taken for the answer to the next request, in either
// framing. A clean transaction waits for nothing and its time covers only its own exchange; a
// failed one leaves the line quiet; write-only requests leave the input queue alone.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "Q8User.h"
#include "calibrated_device.h"
#include "sim_line.h"

namespace {

using Millis = std::chrono::milliseconds;
using q8sim::DeviceConfig;
using q8sim::Fault;
using q8sim::FaultKind;

constexpr uint8_t kPort = 1;
constexpr uint8_t kAddress = 23;
constexpr uint16_t kDampingBefore = 4321;
constexpr uint16_t kDampingAfter = 1234;
// A raised time-out gives the late replies below room on both sides: after the read that gave
// up on them, and before the end of the quiet window that must catch them.
constexpr uint32_t kTimeoutMs = 400;

template <typename Body>
Millis TimeOf(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

double Seconds(Millis span) {
    return std::chrono::duration<double>(span).count();
}

Fault Delayed(Millis delay) {
    Fault fault{FaultKind::DelayedReply};
    fault.delay = delay;
    return fault;
}

class ReplyPairing : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        DeviceConfig device = q8::test::CalibratedDevice(kAddress, protocol(), 4, 0);
        device.damping = kDampingBefore;
        line_.emplace(device, kPort);
        ASSERT_EQ(Q8_InitCommSettingProtocol(kPort, protocol(), 4), Q8_STATUS_OK);
        ASSERT_EQ(Q8_SetTimeout(kPort, kTimeoutMs), Q8_STATUS_OK);
    }
    void TearDown() override { Q8_CloseComm(255); }

    int protocol() const { return GetParam(); }
    // The damping reply: address, length (Modbus: function, length), code, two bytes, check.
    uint32_t dampingReplyLength() const { return protocol() != 0 ? 8 : 6; }
    uint32_t readTimeoutMs() const { return kTimeoutMs + 4 * dampingReplyLength(); }

    q8sim::Simulator& sim() { return line_->sim(); }
    void ChangeDampingTo(uint16_t damping) {
        DeviceConfig device = sim().device(0);
        device.damping = damping;
        sim().setDevice(0, device);
    }
    uint16_t Damping(Q8StatusCode expected = Q8_STATUS_OK) {
        uint16_t damping = 0;
        EXPECT_EQ(Q8_GetDamping(kPort, kAddress, &damping), expected);
        return damping;
    }

    // The fault strikes the next request the device takes, and no other.
    void StrikeNext(const Fault& fault, std::size_t later = 0) {
        sim().injectFaultAt(sim().requestsTaken() + 1 + later, fault);
    }
    bool Struck(std::size_t request) {
        for (const q8sim::TakenRequest& taken : sim().takenRequests())
            if (taken.index == request) return taken.struck;
        return false;
    }

    std::optional<q8test::SimLine> line_;
};

TEST_P(ReplyPairing, AReplySentMoreThanOnceIsNotTheNextAnswer) {
    for (int copies : {2, 3}) {
        SCOPED_TRACE(copies);
        ChangeDampingTo(kDampingBefore);
        Fault repeated{FaultKind::RepeatedReply};
        repeated.copies = copies;
        const std::size_t first = sim().requestsTaken() + 1;
        StrikeNext(repeated);

        EXPECT_EQ(Damping(), kDampingBefore);
        ChangeDampingTo(kDampingAfter);
        EXPECT_EQ(Damping(), kDampingAfter);
        EXPECT_TRUE(Struck(first));
        EXPECT_EQ(sim().requestsTaken(), first + 1);  // each answered at the first attempt
    }
}

TEST_P(ReplyPairing, AReplyPastTheTimeOutIsNotTheNextAnswer) {
    // The first request is answered only after its read gave up; the retry is answered at once.
    // The next request's own answer takes a while (within its time-out), so the late reply,
    // were it still on its way when that request went out, would come first.
    StrikeNext(Delayed(Millis(readTimeoutMs() + 150)));
    StrikeNext(Delayed(Millis(300)), 2);

    EXPECT_EQ(Damping(), kDampingBefore);
    ChangeDampingTo(kDampingAfter);
    EXPECT_EQ(Damping(), kDampingAfter);
    EXPECT_TRUE(Struck(1));
    EXPECT_TRUE(Struck(3));
    EXPECT_EQ(sim().requestsTaken(), 3U);
}

TEST_P(ReplyPairing, OnlyAFailedTransactionWaitsForTheLineToBeQuiet) {
    // One lost request: the retry is answered, then the line must stay quiet for a whole reply
    // window (the time-out and the reply's wire time) before the call returns.
    StrikeNext(Fault{FaultKind::NoReply});
    const Millis failed = TimeOf([&] { EXPECT_EQ(Damping(), kDampingBefore); });
    const double failedTime = Q8_GetLastTransactionTime();
    const Millis window(kTimeoutMs);
    EXPECT_GE(failed, Millis(readTimeoutMs()) + window - Millis(5));
    EXPECT_LT(failed, 4 * (Millis(readTimeoutMs()) + window));  // hang guard
    // The time covers the lost attempt and the retry, not the quiet that followed.
    EXPECT_GE(failedTime, Seconds(Millis(readTimeoutMs() - 5)));
    EXPECT_LT(failedTime, Seconds(failed - window / 2));

    const Millis drain = failed - Millis(readTimeoutMs());
    const Millis clean = TimeOf([&] { EXPECT_EQ(Damping(), kDampingBefore); });
    EXPECT_LT(clean, drain / 2);
    EXPECT_LT(Q8_GetLastTransactionTime(), Seconds(clean + Millis(1)));
    EXPECT_LT(Q8_GetLastTransactionTime(), Seconds(drain / 2));
    EXPECT_TRUE(Struck(1));
    EXPECT_EQ(sim().requestsTaken(), 3U);
}

TEST_P(ReplyPairing, ASilentLineCostsItsTwoReadsAndNoQuietWindowMore) {
    // Both reads heard nothing for their whole time-out: that is the quiet the window asks for.
    sim().injectFault(0, Fault{FaultKind::NoReply});
    const Millis silent = TimeOf([&] { Damping(Q8_STATUS_NO_DATA); });
    EXPECT_EQ(sim().requestsTaken(), 2U);
    EXPECT_GE(silent, 2 * Millis(readTimeoutMs()) - Millis(10));
    // A quiet window waited on top would add at least the time-out again: only that is ruled
    // out, so that a slow machine's lateness does not count.
    EXPECT_LT(silent, 2 * Millis(readTimeoutMs()) + Millis(kTimeoutMs));
}

TEST_P(ReplyPairing, WriteOnlyRequestsNeitherDiscardNorRead) {
    // A ping sent write-only is answered; a second write-only request, to an address nobody
    // has, must leave that answer where it is for the read that collects it.
    const std::array<uint8_t, 3> pingStandard{kAddress, 0x01, 0x90};
    std::array<uint8_t, 6> pingModbus{kAddress, 0x6E, 0x03, 0x90};
    UpdateCRC(pingModbus.data(), 4);
    const uint8_t* ping = protocol() != 0 ? pingModbus.data() : pingStandard.data();
    const uint32_t pingLength = protocol() != 0 ? 6 : 3;
    const uint32_t replyLength = protocol() != 0 ? 11 : 9;
    uint32_t none = 0;
    ASSERT_EQ(Q8_Send(kPort, pingLength, ping, &none, nullptr), Q8_STATUS_OK);
    ASSERT_EQ(Q8_WaitOnCom(kPort, replyLength, 2000), Q8_STATUS_OK);

    std::array<uint8_t, 6> nobody = pingModbus;
    nobody[0] = 77;
    UpdateCRC(nobody.data(), 4);
    const std::array<uint8_t, 3> nobodyStandard{77, 0x01, 0x90};
    ASSERT_EQ(Q8_Send(kPort, pingLength, protocol() != 0 ? nobody.data() : nobodyStandard.data(),
                      &none, nullptr),
              Q8_STATUS_OK);

    std::array<uint8_t, 11> reply{};
    uint32_t count = replyLength;
    ASSERT_EQ(Q8_Read(kPort, &count, reply.data()), Q8_STATUS_OK);
    ASSERT_EQ(count, replyLength);
    EXPECT_EQ(reply[0], kAddress);
    EXPECT_EQ(reply[protocol() != 0 ? 3 : 2], 0x90);
    if (protocol() != 0) {
        EXPECT_EQ(IsCRCValid(reply.data(), replyLength - 2), 1);
    } else {
        EXPECT_EQ(IsCheckSumValid(reply.data(), replyLength - 1), 1);
    }
    ASSERT_TRUE(sim().waitForReceived(2, Millis(1000)));
    EXPECT_EQ(sim().receivedFrames().back().bytes[0], 77);
}

INSTANTIATE_TEST_SUITE_P(BothFramings, ReplyPairing, ::testing::Values(0, 1),
                         [](const auto& param) { return param.param ? "Modbus" : "Standard"; });

}  // namespace
