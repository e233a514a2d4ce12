// Faults as a device commits them: which requests they hit, and what the host then receives.
#include "sim/faults.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/integrity.h"

namespace q8sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Baud code 4 is 9600 baud. Each request sent through Device uses it without parity, so the
// framing is the only line property that differs between two runs of a test.
constexpr LineSettings kLine{4, kParityNone};

// A model at address 5 that speaks one framing, together with the request builders for that
// framing, so one test body can run for both. Each test makes its own, because armed faults and
// changed damping stay in the model.
struct Device {
    explicit Device(Framing f) : framing(f) {
        DeviceConfig config;
        config.address = 5;
        config.protocol = f == Framing::Modbus ? 1 : 0;
        model.setConfig(config);
    }
    // Hands the request straight to the model, with no port or thread between them. An empty
    // optional means that the host hears nothing at all.
    std::optional<DeviceReply> read(uint8_t command = 0x80) {
        return model.handle(framing == Framing::Modbus ? modbusRequest(5, command)
                                                       : standardReadRequest(5, command),
                            kLine);
    }
    // Sends the value high byte first: 300 is 0x012C, so the parameters are 0x01 and 0x2C. The
    // request builder adds the check.
    std::optional<DeviceReply> setDamping(uint16_t damping) {
        const Bytes params{static_cast<uint8_t>(damping >> 8), static_cast<uint8_t>(damping)};
        return model.handle(framing == Framing::Modbus ? modbusRequest(5, 0x8B, params)
                                                       : standardWriteRequest(5, 0x8B, params),
                            kLine);
    }
    // Looks only at the framing and the bytes passed in, so one Device can judge a reply that came
    // from another of the same framing.
    bool checkValid(const Bytes& reply) const {
        return framing == Framing::Modbus ? crcValid(reply) : checksumValid(reply);
    }

    Framing framing;
    // Starts with a default configuration only because it must be built before the constructor
    // body runs; setConfig then puts in the address and protocol.
    DeviceModel model{DeviceConfig{}};
};

std::string framingName(const ::testing::TestParamInfo<Framing>& param) {
    return param.param == Framing::Standard ? "Standard" : "Modbus";
}

class FaultTest : public ::testing::TestWithParam<Framing> {};
INSTANTIATE_TEST_SUITE_P(BothFramings, FaultTest,
                         ::testing::Values(Framing::Standard, Framing::Modbus), framingName);

// Each table row pairs a fault with a check of the spoilt reply. Every row gets a fresh device
// with the fault armed for one request, then reads twice: the first reply goes to the row's check,
// the second must equal the good one.
TEST_P(FaultTest, EachKindSpoilsTheReplyItsOwnWay) {
    Device clean(GetParam());
    // The reference comes from a second device with the same configuration and no fault, so spoilt
    // replies can be compared with it byte by byte.
    const Bytes good = clean.read()->bytes;
    const std::size_t echo = echoPosition(GetParam());

    struct Case {
        FaultKind kind;
        std::function<void(const std::optional<DeviceReply>&)> check;
    };
    const std::vector<Case> cases{
        {FaultKind::NoReply, [](const auto& r) { EXPECT_FALSE(r); }},
        {FaultKind::TruncatedReply,
         [&](const auto& r) {
             ASSERT_TRUE(r);
             // Exactly one byte is missing, the last one, so the count byte promises more than
             // arrives.
             EXPECT_EQ(r->bytes, Bytes(good.begin(), good.end() - 1));
         }},
        {FaultKind::WrongCheck,
         [&](const auto& r) {
             ASSERT_TRUE(r);
             ASSERT_EQ(r->bytes.size(), good.size());
             EXPECT_FALSE(clean.checkValid(r->bytes));
             // The comparison stops two bytes before the end because a Modbus CRC is two bytes
             // long. What comes before the check has to be untouched.
             EXPECT_TRUE(std::equal(good.begin(), good.end() - 2, r->bytes.begin()));
         }},
        {FaultKind::WrongAddress,
         [&](const auto& r) {
             ASSERT_TRUE(r);
             // Address 5 turns into 6 and the check is made to fit again, so a host can notice
             // this only by comparing the address.
             EXPECT_EQ(r->bytes[0], 6);
             EXPECT_TRUE(clean.checkValid(r->bytes));
             EXPECT_EQ(r->bytes[echo], 0x80);
         }},
        {FaultKind::WrongEcho,
         [&](const auto& r) {
             ASSERT_TRUE(r);
             EXPECT_EQ(r->bytes[0], 5);
             // Here too the check fits the changed bytes; only the echoed command tells the host
             // that the reply belongs to another request.
             EXPECT_NE(r->bytes[echo], 0x80);
             EXPECT_TRUE(clean.checkValid(r->bytes));
         }},
        {FaultKind::DelayedReply,
         [&](const auto& r) {
             ASSERT_TRUE(r);
             EXPECT_EQ(r->bytes, good);
             // The delay comes back as a field beside the untouched bytes, and the test looks at
             // that field instead of measuring time.
             EXPECT_EQ(r->delay, milliseconds(400));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Device device(GetParam());
        // The fields in order: kind, command to hit (-1 for any), status byte, delay, number of
        // requests to hit. The repeat test further down adds a sixth, the number of copies.
        device.model.injectFault({c.kind, -1, 0, milliseconds(400), 1});
        c.check(device.read());
        const auto after = device.read();  // times = 1: the next reply is clean again
        ASSERT_TRUE(after);
        EXPECT_EQ(after->bytes, good);
        EXPECT_EQ(after->delay, milliseconds(0));
    }
}

TEST_P(FaultTest, CommandFilterAndTimesChooseTheRequestsHit) {
    Device device(GetParam());
    // With a count of 2 for command 0x8E, the read of 0x80 passes, the next two reads of 0x8E are
    // lost and the third is answered.
    device.model.injectFault({FaultKind::NoReply, 0x8E, 0, {}, 2});
    EXPECT_TRUE(device.read(0x80));  // another command: not hit, not counted
    EXPECT_FALSE(device.read(0x8E));
    EXPECT_FALSE(device.read(0x8E));
    EXPECT_TRUE(device.read(0x8E));

    // Only the kind is given, so the filter and the count keep their defaults: the fault hits read
    // after read and does not wear off.
    device.model.injectFault({FaultKind::NoReply});  // until cleared
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(device.read());
    device.model.clearFaults();
    EXPECT_TRUE(device.read());
}

// Separates two losses that a host may find hard to tell apart: a request that never took effect,
// and one that was carried out but whose reply came back damaged.
TEST_P(FaultTest, LostRequestsLeaveTheDeviceUnchanged) {
    Device device(GetParam());
    device.model.injectFault({FaultKind::NoReply, 0x8B, 0, {}, 1});
    EXPECT_FALSE(device.setDamping(300));
    // 10 is the damping the device starts with, as Device sets only the address and the protocol.
    EXPECT_EQ(device.model.config().damping, 10);
    // A reply spoilt on the way out: the device did the work.
    device.model.injectFault({FaultKind::WrongCheck, 0x8B, 0, {}, 1});
    EXPECT_TRUE(device.setDamping(300));
    EXPECT_EQ(device.model.config().damping, 300);
}

// The count is in pairs of requests, not single ones. With 2, the four requests go lost, answered,
// lost, answered, and the fifth is untouched. A swallowed first try does not reach the settings,
// so the damping stays at 10 until the write is repeated.
TEST_P(FaultTest, AnswerSecondTrySwallowsEveryFirstTry) {
    Device device(GetParam());
    device.model.injectFault({FaultKind::AnswerSecondTry, -1, 0, {}, 2});
    EXPECT_FALSE(device.setDamping(300));
    EXPECT_EQ(device.model.config().damping, 10);
    EXPECT_TRUE(device.setDamping(300));
    EXPECT_EQ(device.model.config().damping, 300);
    // The second pair consists of reads: with the filter at -1, a pair is not tied to writes.
    EXPECT_FALSE(device.read());
    EXPECT_TRUE(device.read());
    EXPECT_TRUE(device.read());  // both pairs used up
}

TEST_P(FaultTest, StatusByteHitsWritesOnly) {
    Device device(GetParam());
    // The data begins right after the echoed command, and in the reply to a write its first byte
    // is the status, where 0 means accepted.
    const std::size_t data = echoPosition(GetParam()) + 1;
    // The third field, 5, is the status to report. The filter of -1 lets any command through, yet
    // the read below must still come back clean.
    device.model.injectFault({FaultKind::StatusByte, -1, 5, {}, 1});
    const Bytes clean = Device(GetParam()).read()->bytes;
    EXPECT_EQ(device.read()->bytes, clean);  // a read is not hit and does not use up `times`
    const auto refused = device.setDamping(300);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->bytes[data], 5);
    EXPECT_TRUE(device.checkValid(refused->bytes));
    EXPECT_EQ(device.model.config().damping, 10);  // refused: unchanged
    const auto accepted = device.setDamping(300);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->bytes[data], 0);
    EXPECT_EQ(device.model.config().damping, 300);

    device.model.injectFault({FaultKind::StatusByte, 0x8B, 0, {}, 1});  // forced "accepted"
    // A damping of 1 is a value the device refuses by itself. Forcing the status to 0 changes what
    // the host is told, not what the device does.
    EXPECT_EQ(device.setDamping(1)->bytes[data], 0);
    EXPECT_EQ(device.model.config().damping, 300);  // the device itself still refused 1
}

// The counterpart of a lost request: the host gets a well-formed acceptance while the setting
// stays as it was. Only reading the setting back can reveal it, which is why the test looks into
// the model's configuration.
TEST_P(FaultTest, DroppedWriteIsAcknowledgedButChangesNothing) {
    Device device(GetParam());
    const std::size_t data = echoPosition(GetParam()) + 1;
    device.model.injectFault({FaultKind::DroppedWrite, 0x8B, 0, {}, 1});
    const Bytes clean = Device(GetParam()).read()->bytes;
    EXPECT_EQ(device.read()->bytes, clean);  // reads pass and do not use up `times`
    const auto dropped = device.setDamping(300);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->bytes[data], 0);  // "accepted"
    EXPECT_TRUE(device.checkValid(dropped->bytes));
    EXPECT_EQ(device.model.config().damping, 10);
    ASSERT_TRUE(device.setDamping(300));  // times = 1: the next write takes
    EXPECT_EQ(device.model.config().damping, 300);
}

// Two faults armed for the same request both act on its single reply: one sets the delay, the
// other changes the echo and keeps the check valid.
TEST(Faults, SeveralFaultsCombine) {
    Device device(Framing::Standard);
    device.model.injectFault({FaultKind::DelayedReply, -1, 0, milliseconds(100), 1});
    device.model.injectFault({FaultKind::WrongEcho, -1, 0, {}, 1});
    const auto reply = device.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->delay, milliseconds(100));
    // Position 2 is the echo in the standard framing, after the address and the count byte.
    EXPECT_NE(reply->bytes[2], 0x80);
    EXPECT_TRUE(device.checkValid(reply->bytes));
}

TEST_P(FaultTest, RepeatedReplyGoesOutThatManyTimesBackToBack) {
    Device device(GetParam());
    const Bytes good = device.read()->bytes;
    // The last field is the total number of copies, not the number of extra ones, while the 1
    // before it still counts requests. One read therefore gives a reply three times as long.
    device.model.injectFault({FaultKind::RepeatedReply, 0x80, 0, {}, 1, 3});
    const auto reply = device.read();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->bytes.size(), 3 * good.size());
    // Copy number n starts at n times the length of a good reply, with no bytes in between.
    for (std::size_t copy = 0; copy < 3; ++copy)
        EXPECT_TRUE(
            std::equal(good.begin(), good.end(), reply->bytes.begin() + copy * good.size()));
    EXPECT_EQ(device.read()->bytes, good);  // times = 1
}

// Faults that could not hit anything are turned away when added. A count of 0 therefore means no
// request at all, and is different from leaving the count out, which means no limit.
TEST(Faults, NoneAndZeroTimesAreNotArmed) {
    FaultSet set;
    set.add({FaultKind::None});
    set.add({FaultKind::NoReply, -1, 0, {}, 0});
    EXPECT_TRUE(set.empty());
}

}  // namespace
}  // namespace q8sim
