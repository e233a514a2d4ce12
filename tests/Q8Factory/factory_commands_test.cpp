// The factory configuration commands against a simulated device: the request bytes, what the
// device takes from a write, how a reply is decoded, how link errors and device status bytes
// come back, and the time-outs the commands raise and leave behind.
#include <algorithm>
#include <array>
#include <functional>

#include "factory_line.h"

namespace q8factorytest {
namespace {

using q8sim::Fault;
using q8sim::FaultKind;

// Drives the library's configuration calls over a simulated line and checks both ends of the
// exchange. A test fills a DeviceConfig, Start() puts a device with those settings on the line and
// opens the port, and the library call then runs against it. The request is read back through
// LastFrame() or FramesOf(), the effect through Sim().device(0) or the output arguments. Start()
// has to come before Sim(), because the simulated line does not exist until then, and a fault has
// to be injected before the call it is meant to disturb.
class FactoryCommands : public FactoryLine {};

// The request is address, length 3, command and the two table indices, with no checksum byte
// behind them. Entries come back as 16-bit values widened to int32_t, so FF 38 has to read as -200
// and not as 65336.
TEST_F(FactoryCommands, TableReadSendsIndicesWithoutChecksumAndSignExtendsEntries) {
    q8sim::DeviceConfig device = Device(1);
    auto& table = device.factory.calibrationTables[q8sim::calibrationTableSlot(2, 0)];
    // The subtraction is unsigned and wraps for small i, but the cast keeps the low 16 bits, so
    // entry 0 is -16000 as intended. The last of the 37 entries is 36 * 900 - 16000 = 16400, so
    // the table covers both signs and stays within int16_t.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int16_t>(i * 900 - 16000);
    table[5] = -200;  // FF 38 on the wire
    Start(device);

    std::array<int32_t, Q8_TABLE_ENTRIES> values{};
    ASSERT_EQ(Q8_GetTable(kPort, 1, 2, 0, values.data()), 0);
    EXPECT_EQ(LastFrame(), (Bytes{0x01, 0x03, 0xA1, 0x02, 0x00}));
    EXPECT_EQ(values[5], -200);
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(values[i], table[i]) << i;
}

// Entries are int32_t at the interface but two bytes on the wire, high byte first. Reading the
// table back shows which values survive: those within int16_t return unchanged, larger ones return
// as their low 16 bits.
TEST_F(FactoryCommands, TableWriteSendsTheLowSixteenBitsOfEachEntry) {
    Start(Device(1));
    std::array<int32_t, Q8_TABLE_ENTRIES> values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i) - 18;
    values[0] = 70000;  // 0x11170: only 11 70 travels
    values[1] = -2;

    ASSERT_EQ(Q8_WriteOneTable(kPort, 1, 1, 2, values.data()), 0);
    const Bytes frame = LastFrame();
    // Three leading bytes, two indices, 37 entries of two bytes and the checksum make 80. The
    // length byte 0x4E is 78, as it counts neither the address nor itself.
    ASSERT_EQ(frame.size(), 80U);
    EXPECT_EQ((Bytes{frame.begin(), frame.begin() + 9}),
              (Bytes{0x01, 0x4E, 0xA2, 0x01, 0x02, 0x11, 0x70, 0xFF, 0xFE}));
    // Drops the received checksum and works it out again from the other 79 bytes, so the long
    // frame need not be spelled out.
    EXPECT_EQ(frame, WithCheckSum(Bytes{frame.begin(), frame.end() - 1}));

    std::array<int32_t, Q8_TABLE_ENTRIES> back{};
    ASSERT_EQ(Q8_GetTable(kPort, 1, 1, 2, back.data()), 0);
    // 70000 lost its upper bits on the way out. Bit 15 of 0x1170 is clear, so sign extension
    // leaves it positive.
    EXPECT_EQ(back[0], 0x1170);
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_EQ(back[i], values[i]) << i;
}

TEST_F(FactoryCommands, ClearAllTablesIsTheFourByteAction) {
    q8sim::DeviceConfig device = Device(1);
    // Gives one table a non-zero content, so that the zeros found later are the work of the
    // command.
    device.factory.calibrationTables[4].fill(123);
    Start(device);
    ASSERT_EQ(Q8_ClearAllTables(kPort, 1), 0);
    // The checksum brings the byte sum to zero modulo 256: 01 + 02 + A0 = A3, and 100 - A3 = 5D.
    EXPECT_EQ(LastFrame(), (Bytes{0x01, 0x02, 0xA0, 0x5D}));
    for (const auto& table : Sim().device(0).factory.calibrationTables) {
        for (int16_t entry : table) ASSERT_EQ(entry, 0);
    }
}

// Each write: its request frame, its result and the value the device took.
TEST_F(FactoryCommands, WritesSendTheirFramesAndTheDeviceTakesTheValues) {
    Start(Device(1));
    // One row per write command. The lambdas delay the call and the look at the device until the
    // loop below reaches the row, which keeps the last frame on the line the one that belongs to
    // it.
    struct Case {
        const char* name;
        std::function<Q8StatusCode()> call;
        Bytes frame;
        std::function<bool(const q8sim::DeviceConfig&)> took;
    };
    // Numbers travel high byte first. The angle goes out in thousandths, 12.345 as 12345 = 00 00
    // 30 39, the power in tenths, and the PWM period as a plain integer, 20500 = 00 00 50 14.
    const std::vector<Case> cases = {
        {"SetFactoryAngleOffset", [] { return Q8_SetFactoryAngleOffset(kPort, 1, 1, 12.345); },
         WithCheckSum({0x01, 0x07, 0xA4, 0x01, 0x00, 0x00, 0x30, 0x39}),
         [](const auto& d) { return d.factory.factoryOffsets[1] == 12.345; }},
        {"WriteSerialNumber", [] { return Q8_WriteSerialNumber(kPort, 1, 0x12345678); },
         WithCheckSum({0x01, 0x06, 0xA5, 0x12, 0x34, 0x56, 0x78}),
         [](const auto& d) { return d.serialNumber == 0x12345678U; }},
        {"SetPWMPeriodTarget", [] { return Q8_SetPWMPeriodTarget(kPort, 1, 20500); },
         WithCheckSum({0x01, 0x06, 0xA9, 0x00, 0x00, 0x50, 0x14}),
         [](const auto& d) { return d.factory.pwmPeriodTarget == 20500U; }},
        {"SetHeaterControl", [] { return Q8_SetHeaterControl(kPort, 1, 1, 200); },
         WithCheckSum({0x01, 0x04, 0xAB, 0x01, 0xC8}),
         [](const auto& d) {
             return d.factory.heaterControl1 == 1 && d.factory.heaterControl2 == 200;
         }},
        {"SetMaximumPower", [] { return Q8_SetMaximumPower(kPort, 1, 2.57); },
         WithCheckSum({0x01, 0x03, 0xAD, 25}),
         [](const auto& d) { return d.factory.maximumPowerTenths == 25; }},
        {"SetComType", [] { return Q8_SetComType(kPort, 1, 2); },
         WithCheckSum({0x01, 0x03, 0xB4, 0x02}),
         [](const auto& d) { return d.factory.comType == 2; }},
    };
    // The rows share one device and run in order without a reset between them, so a new row should
    // check a field that no earlier row has already set to the same value.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(LastFrame(), c.frame) << c.name;
        EXPECT_TRUE(c.took(Sim().device(0))) << c.name;
    }
}

// The value is multiplied by ten, cut towards zero and reduced to one byte. So 2.57 gives 25.7 and
// then 25, 25.6 gives 256 and wraps to 0, and -0.5 gives -5, which is FB. A value far beyond the
// integer range, 1e300, is expected to send 0.
TEST_F(FactoryCommands, MaximumPowerTravelsInTenthsTruncatedToItsLowByte) {
    Start(Device(1));
    for (const auto& [power, tenths] : std::vector<std::pair<double, uint8_t>>{
             {2.57, 25}, {0.09, 0}, {25.5, 255}, {25.6, 0}, {-0.5, 0xFB}, {1e300, 0}}) {
        ASSERT_EQ(Q8_SetMaximumPower(kPort, 1, power), 0) << power;
        // Byte 3 is the value, after address, length and command.
        EXPECT_EQ(LastFrame()[3], tenths) << power;
    }
    double power = -1;
    ASSERT_EQ(Q8_SetMaximumPower(kPort, 1, 2.57), 0);
    ASSERT_EQ(Q8_GetMaximumPower(kPort, 1, &power), 0);
    // Two decimals do not survive the round trip: 2.57 was stored as 25 tenths and reads back as
    // 2.5.
    EXPECT_EQ(power, 2.5);
}

// Reads consist of address, length 1 and command, without a checksum. Address 7 instead of the
// usual 1 shows that the address argument reaches the frame. Neighbouring outputs get different
// values, so a swapped pair would fail, and the doubles are compared exactly, without a tolerance.
TEST_F(FactoryCommands, ReadsSendThreeBytesAndDecodeTheReply) {
    q8sim::DeviceConfig device = Device(7);
    device.factory.factoryOffsets = {1.5, -0.25, 12.345};
    device.factory.uncorrected = {1.001, -2.002, 3.003, -4.004, 5.005, -6.006};
    device.temperature = -2.0;
    device.accelerations = {1.0, -0.5, 0.25};
    // The top bit is set, so decoding through a signed 32-bit type would give -2 instead of
    // 4294967294.
    device.extra = 0xFFFFFFFE;
    device.factory.pwmPeriod = 19980;
    // Four different bytes with the top bit set reveal a wrong byte order as well as a wrong sign.
    device.factory.pwmPeriodTarget = 0x89ABCDEF;
    device.factory.heaterControl1 = 3;
    device.factory.heaterControl2 = 250;
    device.multiDropDelayMs = 12;
    device.factory.comType = 1;
    device.factory.boardId = 42;
    Start(device);

    double o[3] = {};
    ASSERT_EQ(Q8_GetAllFactoryAngleOffsets(kPort, 7, &o[0], &o[1], &o[2]), 0);
    EXPECT_EQ(LastFrame(), (Bytes{0x07, 0x01, 0xA3}));
    EXPECT_EQ(o[0], 1.5);
    EXPECT_EQ(o[1], -0.25);
    EXPECT_EQ(o[2], 12.345);

    double v[6] = {}, temperature = 0, a[3] = {};
    uint32_t extra = 0;
    ASSERT_EQ(Q8_GetAllDataUncorrected(kPort, 7, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                       &temperature, &a[0], &a[1], &a[2], &extra),
              0);
    EXPECT_EQ(LastFrame(), (Bytes{0x07, 0x01, 0xA6}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], device.factory.uncorrected[i]) << i;
    EXPECT_EQ(temperature, -2.0);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[1], -0.5);
    EXPECT_EQ(a[2], 0.25);
    EXPECT_EQ(extra, 4294967294U);

    uint32_t period = 0, target = 0;
    ASSERT_EQ(Q8_GetPWMPeriod(kPort, 7, &period), 0);
    EXPECT_EQ(LastFrame(), (Bytes{0x07, 0x01, 0xA7}));
    EXPECT_EQ(period, 19980U);
    ASSERT_EQ(Q8_GetPWMPeriodTarget(kPort, 7, &target), 0);
    EXPECT_EQ(LastFrame(), (Bytes{0x07, 0x01, 0xA8}));
    EXPECT_EQ(target, 0x89ABCDEFU);

    uint8_t c1 = 0, c2 = 0, delay = 0, comType = 0, boardId = 0;
    ASSERT_EQ(Q8_GetHeaterControl(kPort, 7, &c1, &c2), 0);
    EXPECT_EQ(LastFrame(), (Bytes{0x07, 0x01, 0xAA}));
    EXPECT_EQ(c1, 3);
    EXPECT_EQ(c2, 250);
    ASSERT_EQ(Q8_GetMultiDropDelay(kPort, 7, &delay), 0);
    EXPECT_EQ(LastFrame(), (Bytes{0x07, 0x01, 0xB3}));
    EXPECT_EQ(delay, 12);
    ASSERT_EQ(Q8_GetComType(kPort, 7, &comType), 0);
    // Reading and writing the com type share the code 0xB4; the length byte tells them apart, 1
    // here and 3 for the write.
    EXPECT_EQ(LastFrame(), (Bytes{0x07, 0x01, 0xB4}));
    EXPECT_EQ(comType, 1);
    ASSERT_EQ(Q8_GetBoardID(kPort, 7, &boardId), 0);
    EXPECT_EQ(LastFrame(), (Bytes{0x07, 0x01, 0xB6}));
    EXPECT_EQ(boardId, 42);
}

// Covers three kinds of failure: a status byte the device sends itself, a reply with a bad
// checksum and no reply at all. The outputs of the two reads start with a 0x5A pattern, so any
// write to them on failure would show.
TEST_F(FactoryCommands, DeviceStatusOfAWriteIsReturnedAndLinkErrorsLeaveOutputsAlone) {
    Start(Device(1));
    Sim().injectFault(0, Fault{FaultKind::StatusByte, 0xA5, 9});
    EXPECT_EQ(Q8_WriteSerialNumber(kPort, 1, 4711), 9);
    EXPECT_EQ(GetLastStatus(), 9);
    // Device() sets no serial number, so 1000 is the simulator's own starting value and the
    // refused write did not replace it.
    EXPECT_EQ(Sim().device(0).serialNumber, 1000U);

    Sim().clearFaults();
    Sim().injectFault(0, Fault{FaultKind::WrongCheck, 0xAA});
    uint8_t c1 = 0x5A, c2 = 0x5A;
    EXPECT_EQ(Q8_GetHeaterControl(kPort, 1, &c1, &c2), Q8_STATUS_BAD_CHECK);
    EXPECT_EQ(c1, 0x5A);
    EXPECT_EQ(c2, 0x5A);
    EXPECT_EQ(FramesOf(0xAA).size(), 2U);  // tried once more

    Sim().clearFaults();
    Sim().injectFault(0, Fault{FaultKind::NoReply, 0xA7});
    uint32_t period = 0x5A5A5A5A;
    EXPECT_EQ(Q8_GetPWMPeriod(kPort, 1, &period), Q8_STATUS_NO_DATA);
    EXPECT_EQ(period, 0x5A5A5A5AU);
}

// Nine tables are addressed by two indices from 0 to 2, so 3 is the first value out of range. The
// library does not stop it; the status comes back from the device.
TEST_F(FactoryCommands, ATableIndexOutsideTheNineTablesIsRefusedByTheDevice) {
    Start(Device(1));
    std::array<int32_t, Q8_TABLE_ENTRIES> values{};
    EXPECT_EQ(Q8_WriteOneTable(kPort, 1, 3, 0, values.data()), Q8_STATUS_BAD_PARAMETER);
}

// Table commands wait up to 3 s for the device, other writes 500 ms; afterwards the library
// leaves 100 ms, so a silent device costs two reads of about 100 ms each.
TEST_F(FactoryCommands, TimeoutsAreRaisedAroundTheCommandsAndRestAt100ms) {
    Start(Device(1));
    // The fault delays one reply by 700 ms, which is longer than the resting 100 ms and the 500 ms
    // of other writes, so the read succeeds only under the longer table time-out.
    Sim().injectFault(0, Fault{FaultKind::DelayedReply, 0xA1, 0, Millis(700), 1});
    std::array<int32_t, Q8_TABLE_ENTRIES> values{};
    EXPECT_EQ(Q8_GetTable(kPort, 1, 0, 0, values.data()), 0);
    // 300 ms lies between the resting 100 ms and the 500 ms allowed for this write.
    Sim().injectFault(0, Fault{FaultKind::DelayedReply, 0xAB, 0, Millis(300), 1});
    EXPECT_EQ(Q8_SetHeaterControl(kPort, 1, 1, 1), 0);
    // A single frame for each command proves that the library waited for the late reply instead of
    // timing out and asking again.
    EXPECT_EQ(FramesOf(0xA1).size(), 1U);
    EXPECT_EQ(FramesOf(0xAB).size(), 1U);

    Sim().injectFault(0, Fault{FaultKind::NoReply, 0xB6});
    uint8_t boardId = 0;
    // A busy machine only adds to a time-out's wait: the quickest of three tries tells the
    // resting time-out.
    Millis silent = Millis::max();
    for (int attempt = 0; attempt < 3; ++attempt) {
        silent = std::min(silent, TimeOf([&] {
                              EXPECT_EQ(Q8_GetBoardID(kPort, 1, &boardId), Q8_STATUS_NO_DATA);
                          }));
    }
    // Two reads of about 100 ms, less 10 ms for timer tolerance.
    EXPECT_GE(silent, Millis(190));
    EXPECT_LT(silent, Millis(320));  // 150 ms resting time-outs would take over 340 ms
}

}  // namespace
}  // namespace q8factorytest
