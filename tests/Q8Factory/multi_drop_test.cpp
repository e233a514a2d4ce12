// The multi-drop reply delay against simulated devices sharing one line: the roll call in which
// every device answers in turn, the addressed form, a delay of 0 that expects no reply, and the
// commands refused without sending on a Modbus port.
#include <algorithm>
#include <array>

#include "factory_line.h"

namespace q8factorytest {
namespace {

using q8sim::Fault;
using q8sim::FaultKind;

class MultiDrop : public FactoryLine {
  protected:
    void StartThreeDevices() { Start({Device(3), Device(1), Device(2)}); }
};

TEST_F(MultiDrop, RollCallCountsEveryDeviceOnTheLine) {
    StartThreeDevices();
    uint8_t count = 0;  // taken as 64
    const Millis took = TimeOf([&] { EXPECT_EQ(Q8_SetMultiDropDelay(kPort, 0x7E, 5, &count), 0); });
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Frames(), (std::vector<Bytes>{WithCheckSum({0x7E, 0x03, 0xB2, 0x05})}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Sim().device(i).multiDropDelayMs, 5);
    // The call ends when the line has stayed quiet for one whole read after the last reply.
    EXPECT_GE(took, Millis(800));
    EXPECT_LT(took, Millis(1500));
}

TEST_F(MultiDrop, RollCallStoresAddressesInReplyOrderUpToItsCapacity) {
    StartThreeDevices();
    std::array<uint8_t, 3> addresses{0xEE, 0xEE, 0xEE};
    uint8_t count = 2;
    EXPECT_EQ(Q8_SetMultiDropDelayRollCall(kPort, 99, 4, &count, addresses.data()), 0);
    EXPECT_EQ(count, 3);  // every valid reply is counted
    EXPECT_EQ(addresses, (std::array<uint8_t, 3>{1, 2, 0xEE}));
    EXPECT_EQ(Frames().front()[0], 0x7E);  // the address argument is not used
}

TEST_F(MultiDrop, RollCallStopsAtAReplyWithAWrongChecksum) {
    StartThreeDevices();
    Sim().injectFault(2, Fault{FaultKind::WrongCheck, 0xB2});  // the device at address 2
    std::array<uint8_t, 8> addresses{};
    uint8_t count = 8;
    EXPECT_EQ(Q8_SetMultiDropDelayRollCall(kPort, 0x7E, 5, &count, addresses.data()),
              Q8_STATUS_BAD_CHECK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(addresses[0], 1);
}

// A line that keeps sending valid replies (here one device repeating its own 300 times) ends
// the roll call at 255 replies, and the count never falls below what was stored.
TEST_F(MultiDrop, ChatteringLineEndsTheRollCallAt255Replies) {
    Start(Device(4));
    q8sim::Fault chatter{FaultKind::RepeatedReply, 0xB2};
    chatter.copies = 300;
    Sim().injectFault(0, chatter);
    std::array<uint8_t, 255> addresses{};
    uint8_t count = 255;
    EXPECT_EQ(Q8_SetMultiDropDelayRollCall(kPort, 0x7E, 1, &count, addresses.data()), 0);
    EXPECT_EQ(count, 255);
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 4), 255);

    // The plain roll call reports the same bound, and the line is usable afterwards.
    Sim().injectFault(0, chatter);
    count = 0;
    EXPECT_EQ(Q8_SetMultiDropDelay(kPort, 0x7E, 1, &count), 0);
    EXPECT_EQ(count, 255);
    Sim().clearFaults();
    uint8_t boardId = 0;
    EXPECT_EQ(Q8_GetBoardID(kPort, 4, &boardId), 0);
}

TEST_F(MultiDrop, RollCallWithNobodyAnsweringGives136) {
    Start(Device(5));
    Sim().injectFault(0, Fault{FaultKind::NoReply, 0xB2});
    uint8_t count = 0;
    // Waits out 127 x 2 + 50 ms for a first reply, then gives up.
    const Millis took =
        TimeOf([&] { EXPECT_EQ(Q8_SetMultiDropDelay(kPort, 0x7E, 2, &count), Q8_STATUS_NO_DATA); });
    EXPECT_EQ(count, 0);
    EXPECT_GE(took, Millis(290));
    EXPECT_LT(took, Millis(900));
}

TEST_F(MultiDrop, AddressedFormReportsTheDeviceThatAnswered) {
    StartThreeDevices();
    uint8_t count = 1, responder = 0;
    EXPECT_EQ(Q8_SetMultiDropDelayEx(kPort, 2, 20, &count, &responder), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(responder, 2);
    EXPECT_EQ(LastFrame(), WithCheckSum({0x02, 0x03, 0xB2, 0x14}));
    EXPECT_EQ(Sim().device(2).multiDropDelayMs, 20);
    EXPECT_EQ(Sim().device(1).multiDropDelayMs, 10);  // the others keep theirs

    // With a count of 0 the address is not wanted and stays as it was.
    count = 0;
    responder = 0xEE;
    EXPECT_EQ(Q8_SetMultiDropDelayEx(kPort, 3, 20, &count, &responder), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(responder, 0xEE);

    count = 0;
    EXPECT_EQ(Q8_SetMultiDropDelay(kPort, 1, 20, &count), 0);
    EXPECT_EQ(count, 1);
}

TEST_F(MultiDrop, AddressedFormWithNoDeviceGives136AndCountZero) {
    Start(Device(1));
    uint8_t count = 1, responder = 0xEE;
    EXPECT_EQ(Q8_SetMultiDropDelayEx(kPort, 9, 10, &count, &responder), Q8_STATUS_NO_DATA);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(responder, 0xEE);
}

TEST_F(MultiDrop, DelayZeroExpectsNoReplyAndPausesHalfASecond) {
    Start(Device(1));
    uint8_t count = 1, responder = 0xEE;
    const Millis took =
        TimeOf([&] { EXPECT_EQ(Q8_SetMultiDropDelayEx(kPort, 1, 0, &count, &responder), 0); });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(responder, 0xEE);
    EXPECT_EQ(LastFrame(), WithCheckSum({0x01, 0x03, 0xB2, 0x00}));
    EXPECT_GE(took, Millis(500));
    EXPECT_LT(took, Millis(800));
    EXPECT_EQ(Sim().device(0).multiDropDelayMs, 0);
}

TEST_F(MultiDrop, ModbusPortRefusesTheFramingCheckedCommandsWithoutSending) {
    Start(Device(1, kBaud115200, /*protocol=*/1));
    uint8_t value = 0x5A;
    EXPECT_EQ(Q8_GetComType(kPort, 1, &value), Q8_STATUS_NOT_ACCEPTED);
    EXPECT_EQ(Q8_GetMultiDropDelay(kPort, 1, &value), Q8_STATUS_NOT_ACCEPTED);
    EXPECT_EQ(Q8_SetComType(kPort, 1, 1), Q8_STATUS_NOT_ACCEPTED);
    EXPECT_EQ(value, 0x5A);
    // Other commands still go out (as Standard frames the Modbus device does not take); they are
    // the only frames the line saw.
    EXPECT_EQ(Q8_GetBoardID(kPort, 1, &value), Q8_STATUS_NO_DATA);
    const std::vector<Bytes> frames = Frames();
    ASSERT_FALSE(frames.empty());
    for (const Bytes& frame : frames) EXPECT_EQ(frame, (Bytes{0x01, 0x01, 0xB6}));
}

}  // namespace
}  // namespace q8factorytest
