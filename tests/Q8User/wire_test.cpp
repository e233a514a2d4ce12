// The library against simulated devices on a real pty: request bytes of both framings, replies
// decoded, the retry and purge rules, the address ping, settings changes followed by the host
// side, and devices that misbehave or vanish.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

#include "Q8User.h"
#include "sim_line.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Millis = std::chrono::milliseconds;
using q8sim::DeviceConfig;
using q8sim::Fault;
using q8sim::FaultKind;

// Runs body once and returns the elapsed time on the steady clock, cut down to whole milliseconds.
// The cut can lose almost 1 ms, so lower bounds in the tests need a few milliseconds of slack.
template <typename Body>
Millis TimeOf(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

// Builds a config whose defaults match an open in Standard framing at baud code 4 (9600) without
// parity. What is not set here keeps the DeviceConfig defaults, which is where the angles 1.234,
// -2.5 and 45.0 expected further down come from.
DeviceConfig Device(uint8_t address, int protocol = 0, int baudCode = 4, int parity = 0) {
    DeviceConfig config;
    config.address = address;
    config.protocol = protocol;
    config.baudCode = baudCode;
    config.parity = parity;
    return config;
}

// Appends a placeholder byte and lets the library fill it in. The length passed leaves the
// placeholder out, so a five-byte frame is summed over bytes 0 to 4 and the result goes to index
// 5.
Bytes WithCheckSum(Bytes frame) {
    frame.push_back(0);
    UpdateCheckSum(frame.data(), static_cast<uint32_t>(frame.size() - 1));
    return frame;
}

// Does the same for Modbus, with two placeholder bytes. The length again covers only the payload,
// as the CRC is written directly behind it.
Bytes WithCrc(Bytes frame) {
    frame.resize(frame.size() + 2);
    UpdateCRC(frame.data(), static_cast<uint32_t>(frame.size() - 2));
    return frame;
}

// One simulated line on COM1 with the library's port opened to match the first device.
class Wire : public ::testing::Test {
  protected:
    static constexpr uint8_t kPort = 1;

    // Creates the simulated line before opening the port, because the open needs the COM entry to
    // exist. It returns void because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    void Start(std::vector<DeviceConfig> devices) {
        // Copied before the vector is moved into the line. The host is opened from this copy, so
        // further devices must share its rate, parity and framing to be reachable.
        const DeviceConfig first = devices.front();
        line_.emplace(std::move(devices), kPort);
        ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kPort, first.protocol, first.baudCode,
                                                      static_cast<uint8_t>(first.parity)),
                  Q8_STATUS_OK);
    }
    void Start(DeviceConfig device) { Start(std::vector<DeviceConfig>{device}); }
    // Closing 255 closes all open ports, so no handle or setting leaks into the next test. It runs
    // before the fixture is destroyed, while the simulated line still exists.
    void TearDown() override { Q8_CloseComm(255); }

    // Dereferences the optional, so a test must have called Start or filled line_ itself
    // beforehand.
    q8sim::Simulator& sim() { return line_->sim(); }
    // Keeps only the bytes of each request, in the order the simulator received them. A retry
    // shows up as a second identical entry, which is how the tests count attempts.
    std::vector<Bytes> Sent() {
        std::vector<Bytes> frames;
        for (const auto& frame : sim().receivedFrames()) frames.push_back(frame.bytes);
        return frames;
    }
    // Returns the whole record, including the baud code and parity the frame was sent with, which
    // Sent drops. At least one frame must have been received, as back() on an empty list is
    // undefined.
    q8sim::ReceivedFrame LastFrame() { return sim().receivedFrames().back(); }

    // Empty until the test has chosen its devices, since the line cannot be built without them.
    std::optional<q8test::SimLine> line_;
};

// ---------------------------------------------------------------------------------------------
// Requests and replies of both framings

TEST_F(Wire, AllAnglesStandardFrameAndDecodedReply) {
    Start(Device(5));
    double a0 = 0, a1 = 0, a2 = 0, t = 0;
    ASSERT_EQ(Q8_GetAllAngles(kPort, 5, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    // A Standard read request is address, length and code, with no checksum. The length counts the
    // bytes after itself, here just the code, hence 0x01.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x05, 0x01, 0x80}}));
    EXPECT_EQ(a0, 1.234);
    EXPECT_EQ(a1, -2.5);
    EXPECT_EQ(a2, 45.0);
    EXPECT_EQ(t, 23.45);
    // The temperature 23.45 travels as 2345 hundredths, which is 0x0929, so the expected status is
    // the low byte 0x29, or 41.
    EXPECT_EQ(GetLastStatus(), 2345 & 0xFF);  // the byte before the checksum: temperature low
    EXPECT_GT(Q8_GetLastTransactionTime(), 0.0);
    // One read of this 18-byte reply may wait 4 * 18 + 150 = 222 ms. Staying under 200 ms shows
    // that the first attempt succeeded.
    EXPECT_LT(Q8_GetLastTransactionTime(), 0.2);
}

TEST_F(Wire, AllAnglesModbusFrameAndDecodedReply) {
    Start(Device(5, 1));
    double a0 = 0, a1 = 0, a2 = 0, t = 0;
    ASSERT_EQ(Q8_GetAllAngles(kPort, 5, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    // The length 0x03 counts the code and the two CRC bytes. The CRC is written out as literals so
    // that this check does not rest on the library's own UpdateCRC.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x05, 0x6E, 0x03, 0x80, 0x60, 0x65}}));
    EXPECT_EQ(a0, 1.234);
    EXPECT_EQ(a2, 45.0);
    EXPECT_EQ(t, 23.45);
    EXPECT_EQ(GetLastStatus(), 0);
}

// Runs each test once per framing. The parameter doubles as the device's protocol setting, so
// host, device and expected frames agree on the framing.
class WireFraming : public Wire, public ::testing::WithParamInterface<int> {
  protected:
    bool modbus() const { return GetParam() != 0; }
    // Reads carry a check only in Modbus. The Standard form ends with the code.
    Bytes ReadRequest(uint8_t address, uint8_t code) const {
        return modbus() ? WithCrc({address, 0x6E, 0x03, code}) : Bytes{address, 0x01, code};
    }
    // Builds the expected write frame. The length covers code, parameters and check, so it is the
    // parameter count plus 2 in Standard and plus 3 in Modbus. Two damping bytes give 4 and 5.
    Bytes WriteRequest(uint8_t address, uint8_t code, Bytes parameters) const {
        Bytes frame = modbus() ? Bytes{address, 0x6E, static_cast<uint8_t>(parameters.size() + 3)}
                               : Bytes{address, static_cast<uint8_t>(parameters.size() + 2)};
        frame.push_back(code);
        frame.insert(frame.end(), parameters.begin(), parameters.end());
        return modbus() ? WithCrc(frame) : WithCheckSum(frame);
    }
};

TEST_P(WireFraming, ReadCommandsSendTheirCodeAndDecodeEveryField) {
    DeviceConfig device = Device(9, GetParam());
    // The four bytes all differ, so a swapped byte order or a shifted field would change the
    // decoded number.
    device.serialNumber = 0xA1B2C3D4;
    device.version = "  1.12";
    device.productId = "Q8INCL";
    device.calibrationStatus = 0x1234;
    device.accelerations = {0.5, -1.0, 2.0};
    device.extra = 0xDEADBEEF;
    device.offsets = {0.25, -0.125, 3.5};
    device.directions = {1, 0, 1};
    device.damping = 4321;
    device.outputRange = 2;
    Start(device);

    double angle = 0;
    // Axes count from 0, so axis 2 is the third angle, 45.0.
    ASSERT_EQ(Q8_GetAngle(kPort, 9, 2, &angle), Q8_STATUS_OK);
    EXPECT_EQ(angle, 45.0);

    double v[7] = {};
    uint32_t extra = 0;
    ASSERT_EQ(Q8_GetAllData(kPort, 9, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &extra),
              Q8_STATUS_OK);
    EXPECT_EQ(v[0], 1.234);
    EXPECT_EQ(v[1], -2.5);
    EXPECT_EQ(v[3], 23.45);
    EXPECT_EQ(v[4], 0.5);
    EXPECT_EQ(v[5], -1.0);
    EXPECT_EQ(v[6], 2.0);
    EXPECT_EQ(extra, 0xDEADBEEFU);

    uint32_t serial = 0;
    std::array<uint8_t, 8> version;
    std::array<uint8_t, 8> product;
    // The buffers are two bytes longer than the fields and filled with a marker, so that a
    // terminator or an overrun would show in the bytes behind the text.
    version.fill(0xEE);
    product.fill(0xEE);
    uint16_t calibration = 0;
    ASSERT_EQ(Q8_GetDeviceInfo(kPort, 9, &serial, version.data(), product.data(), &calibration),
              Q8_STATUS_OK);
    EXPECT_EQ(serial, 0xA1B2C3D4U);
    EXPECT_EQ(std::string(version.begin(), version.begin() + 6), "  1.12");
    EXPECT_EQ(std::string(product.begin(), product.begin() + 6), "Q8INCL");
    EXPECT_EQ(version[6], 0xEE);  // exactly six bytes, no terminator
    EXPECT_EQ(product[6], 0xEE);
    EXPECT_EQ(calibration, 0x1234);

    double o[3] = {};
    ASSERT_EQ(Q8_GetAllAngleOffsets(kPort, 9, &o[0], &o[1], &o[2]), Q8_STATUS_OK);
    EXPECT_EQ(o[0], 0.25);
    EXPECT_EQ(o[1], -0.125);
    EXPECT_EQ(o[2], 3.5);
    // Preset to a value that is not a direction, so an output the call failed to write cannot pass
    // for 0 or 1.
    uint8_t d[3] = {9, 9, 9};
    ASSERT_EQ(Q8_GetAllDirections(kPort, 9, &d[0], &d[1], &d[2]), Q8_STATUS_OK);
    EXPECT_EQ(Bytes(d, d + 3), (Bytes{1, 0, 1}));
    uint16_t damping = 0;
    ASSERT_EQ(Q8_GetDamping(kPort, 9, &damping), Q8_STATUS_OK);
    EXPECT_EQ(damping, 4321);
    uint8_t range = 0;
    ASSERT_EQ(Q8_GetAngleOutputRange(kPort, 9, &range), Q8_STATUS_OK);
    EXPECT_EQ(range, 2);

    // One frame per call in call order proves the command codes and also that no call needed a
    // retry.
    EXPECT_EQ(Sent(),
              (std::vector<Bytes>{ReadRequest(9, 0x83), ReadRequest(9, 0x87), ReadRequest(9, 0x8E),
                                  ReadRequest(9, 0x85), ReadRequest(9, 0x88), ReadRequest(9, 0x8A),
                                  ReadRequest(9, 0x8C)}));
}

TEST_P(WireFraming, WriteCommandsFrameTheirParameters) {
    Start(Device(3, GetParam()));
    ASSERT_EQ(Q8_SetDamping(kPort, 3, 100), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetDamping(kPort, 3, 0), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetDamping(kPort, 3, 1), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetDamping(kPort, 3, 65535), Q8_STATUS_OK);
    // The device holds the value of the last write: 65535 was cut to 5000 before sending, which is
    // 0x1388 on the wire.
    EXPECT_EQ(sim().device(0).damping, 5000);
    ASSERT_EQ(Q8_SetAngle(kPort, 3, 2, 12.345), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetAngleOffset(kPort, 3, 0, -0.001), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetDirection(kPort, 3, 1, 1), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetAngleOutputRange(kPort, 3, 1), Q8_STATUS_OK);
    EXPECT_EQ(sim().device(0).directions[1], 1);
    EXPECT_EQ(sim().device(0).outputRange, 1);
    EXPECT_EQ(sim().device(0).offsets[0], -0.001);

    // Angles go out as signed thousandths in four bytes, high byte first, behind the axis byte.
    // 12.345 becomes 12345 = 0x00003039, and -0.001 becomes -1 = 0xFFFFFFFF.
    const std::vector<Bytes> expected = {
        WriteRequest(3, 0x8B, {0x00, 0x64}),
        WriteRequest(3, 0x8B, {0x00, 0x02}),  // limited to 2 .. 5000
        WriteRequest(3, 0x8B, {0x00, 0x02}),
        WriteRequest(3, 0x8B, {0x13, 0x88}),
        WriteRequest(3, 0x84, {0x02, 0x00, 0x00, 0x30, 0x39}),
        WriteRequest(3, 0x86, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
        WriteRequest(3, 0x89, {0x01, 0x01}),
        WriteRequest(3, 0x8D, {0x01}),
    };
    EXPECT_EQ(Sent(), expected);
    if (!modbus()) {
        // The other expectations use the library's checksum routine, so one frame is pinned by
        // literals. 03 + 04 + 8B + 00 + 64 is 0xF6, and adding 0x0A brings the sum to 0x100, whose
        // low byte is zero.
        EXPECT_EQ(expected[0], (Bytes{0x03, 0x04, 0x8B, 0x00, 0x64, 0x0A}));
    } else {
        EXPECT_EQ(expected[0], (Bytes{0x03, 0x6E, 0x05, 0x8B, 0x00, 0x64, 0x98, 0xEC}));
    }
}

TEST_P(WireFraming, AddressChangeNamesTheDeviceByTypeAndSerial) {
    DeviceConfig device = Device(1, GetParam());
    device.serialNumber = 0x01020304;
    Start(device);
    ASSERT_EQ(Q8_SetAddress(kPort, 1, 4, 0x01020304, 42), Q8_STATUS_OK);
    // The parameters are the type, the serial number with its high byte first, and the new address
    // last. The frame itself still goes to the old address 1.
    EXPECT_EQ(Sent().back(), WriteRequest(1, 0x91, {4, 0x01, 0x02, 0x03, 0x04, 42}));
    // Six parameters and the code make 7 bytes. Standard adds address, length and checksum for 10,
    // while Modbus adds address, function, length and two CRC bytes for 12.
    EXPECT_EQ(Sent().back().size(), modbus() ? 12U : 10U);
    EXPECT_EQ(sim().device(0).address, 42);
    double angle = 0;
    // The device must answer at 42 straight away, without the port being re-opened.
    EXPECT_EQ(Q8_GetAngle(kPort, 42, 0, &angle), Q8_STATUS_OK);
}

TEST_P(WireFraming, BadAxisIsRefusedBeforeAnythingIsSent) {
    Start(Device(1, GetParam()));
    double angle = 7.0;
    // Covers one below the range, one above it, and the largest byte value.
    for (int32_t axis : {-1, 3, 255}) {
        EXPECT_EQ(Q8_GetAngle(kPort, 1, axis, &angle), Q8_STATUS_INVALID_AXIS);
        EXPECT_EQ(Q8_SetAngle(kPort, 1, axis, 1.0), Q8_STATUS_INVALID_AXIS);
        EXPECT_EQ(Q8_SetAngleOffset(kPort, 1, axis, 1.0), Q8_STATUS_INVALID_AXIS);
    }
    EXPECT_EQ(angle, 7.0);
    // The direction command passes any axis byte on.
    Q8_SetDirection(kPort, 1, 7, 1);
    // The list holds only the direction frame, so none of the nine refused calls above reached the
    // line.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{WriteRequest(1, 0x89, {7, 1})}));
}

// Names the two runs by framing, so that a failure reads as Standard or Modbus instead of an
// index.
INSTANTIATE_TEST_SUITE_P(BothFramings, WireFraming, ::testing::Values(0, 1),
                         [](const auto& param) { return param.param ? "Modbus" : "Standard"; });

// ---------------------------------------------------------------------------------------------
// Device status bytes

TEST_F(Wire, WritesReportTheDeviceStatusExceptTheAngleSet) {
    Start(Device(2));
    // The -1 makes the fault apply to every command in this test, and 4 is the status the device
    // then puts in its replies. With no count given, it stays until cleared.
    sim().injectFault(0, Fault{FaultKind::StatusByte, -1, 4});
    EXPECT_EQ(Q8_SetAngleOffset(kPort, 2, 1, 1.5), 4);
    EXPECT_EQ(GetLastStatus(), 4);
    EXPECT_EQ(Q8_SetDamping(kPort, 2, 50), 4);
    EXPECT_EQ(Q8_SetDirection(kPort, 2, 0, 1), 4);
    EXPECT_EQ(Q8_SetAngleOutputRange(kPort, 2, 1), 4);
    EXPECT_EQ(Q8_SetAddress(kPort, 2, 4, 1000, 9), 4);
    EXPECT_EQ(Q8_SetAngle(kPort, 2, 0, 1.5), Q8_STATUS_OK);  // transaction result only
    EXPECT_EQ(GetLastStatus(), 4);
    EXPECT_EQ(sim().device(0).address, 2);  // refused: unchanged
}

// In Modbus too a refusal is the device's status, while LastStatus stays 0 after a Modbus reply.
TEST_F(Wire, ModbusWritesReportTheDeviceStatusToo) {
    Start(Device(2, 1));
    sim().injectFault(0, Fault{FaultKind::StatusByte, -1, 4});
    EXPECT_EQ(Q8_SetAngleOffset(kPort, 2, 1, 1.5), 4);
    EXPECT_EQ(GetLastStatus(), 0);
    EXPECT_EQ(Q8_SetDamping(kPort, 2, 50), 4);
    EXPECT_EQ(Q8_SetDirection(kPort, 2, 0, 1), 4);
    EXPECT_EQ(Q8_SetAngleOutputRange(kPort, 2, 1), 4);
    EXPECT_EQ(Q8_SetAddress(kPort, 2, 4, 1000, 9), 4);
    EXPECT_EQ(Q8_SetAngle(kPort, 2, 0, 1.5), Q8_STATUS_OK);  // transaction result only
    EXPECT_EQ(sim().device(0).address, 2);                   // refused: unchanged
    // Compared with a freshly built config, so the check follows the simulator's default damping
    // whatever it is.
    EXPECT_EQ(sim().device(0).damping, Device(2, 1).damping);
    sim().clearFaults();
    // The same write succeeds once the fault is gone, which shows that the earlier refusals left
    // neither side stuck.
    EXPECT_EQ(Q8_SetDamping(kPort, 2, 50), Q8_STATUS_OK);
    EXPECT_EQ(sim().device(0).damping, 50);
}

// ---------------------------------------------------------------------------------------------
// Retries and failures of the transaction engine

TEST_F(Wire, OneBadReplyIsRetriedOnce) {
    const FaultKind kinds[] = {FaultKind::NoReply,    FaultKind::TruncatedReply,
                               FaultKind::WrongCheck, FaultKind::WrongAddress,
                               FaultKind::WrongEcho,  FaultKind::AnswerSecondTry};
    Start(Device(5));
    for (FaultKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Each kind starts with an empty record, otherwise the frame count below would include
        // earlier rounds.
        sim().clearReceived();
        sim().clearFaults();
        // The final 1 limits the fault to one request with code 0x80. The first attempt is spoiled
        // and the second gets a proper answer.
        sim().injectFault(0, Fault{kind, 0x80, 0, Millis(0), 1});
        double a0 = 0, a1 = 0, a2 = 0, t = 0;
        EXPECT_EQ(Q8_GetAllAngles(kPort, 5, &a0, &a1, &a2, &t), Q8_STATUS_OK);
        EXPECT_EQ(a1, -2.5);
        EXPECT_EQ(Sent(), (std::vector<Bytes>(2, Bytes{0x05, 0x01, 0x80})));  // sent again
    }
}

// Without a count the fault hits both attempts, so the caller sees the final code. Only a failed
// check has a code of its own. A short reply, a wrong address and a wrong echo all end as NO_DATA,
// just like silence.
TEST_F(Wire, PersistentFaultsGiveTheirCodesAndLeaveOutputsAlone) {
    struct Case {
        FaultKind kind;
        Q8StatusCode expected;
    };
    const Case cases[] = {
        {FaultKind::NoReply, Q8_STATUS_NO_DATA},
        {FaultKind::TruncatedReply, Q8_STATUS_NO_DATA},
        {FaultKind::WrongCheck, Q8_STATUS_BAD_CHECK},
        {FaultKind::WrongAddress, Q8_STATUS_NO_DATA},
        {FaultKind::WrongEcho, Q8_STATUS_NO_DATA},
    };
    Start(Device(5));
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        sim().clearFaults();
        sim().clearReceived();
        sim().injectFault(0, Fault{c.kind});
        // The outputs start at -1, a value the device does not report here, so a partial write on
        // failure would be noticed.
        double a0 = -1, a1 = -1, a2 = -1, t = -1;
        EXPECT_EQ(Q8_GetAllAngles(kPort, 5, &a0, &a1, &a2, &t), c.expected);
        EXPECT_EQ(std::vector<double>({a0, a1, a2, t}), std::vector<double>(4, -1.0));
        // Two frames mean one retry and then giving up.
        EXPECT_EQ(Sent().size(), 2U);
    }
}

TEST_F(Wire, SilentDeviceLeavesLengthZeroAndStatusUnchanged) {
    Start(Device(5));
    sim().injectFault(0, Fault{FaultKind::StatusByte, -1, 9});
    // Sets the last status to 9 first, a nonzero value, so the check further down can tell "left
    // alone" from "reset to 0".
    ASSERT_EQ(Q8_SetDamping(kPort, 5, 20), 9);
    sim().clearFaults();
    sim().injectFault(0, Fault{FaultKind::NoReply});
    const uint8_t request[] = {0x05, 0x01, 0x80};
    std::array<uint8_t, 18> reply;
    reply.fill(0xEE);
    // The length works both ways: the expected reply size goes in, and the number of bytes
    // received comes out.
    uint32_t length = 18;
    const Millis took = TimeOf(
        [&] { EXPECT_EQ(Q8_Send(kPort, 3, request, &length, reply.data()), Q8_STATUS_NO_DATA); });
    EXPECT_EQ(length, 0U);
    EXPECT_EQ(GetLastStatus(), 9);
    // Each silent read waits 4 * 18 + 150 = 222 ms and there are two attempts, so about 444 ms.
    // The bounds allow 10 ms less and 250 ms more.
    EXPECT_GE(took, Millis(2 * (4 * 18 + 150) - 10));
    EXPECT_LT(took, Millis(2 * (4 * 18 + 150) + 250));
}

TEST_F(Wire, BadCheckTwiceLeavesTheSecondReplyInTheBuffer) {
    Start(Device(5));
    sim().injectFault(0, Fault{FaultKind::WrongCheck});
    const uint8_t request[] = {0x05, 0x01, 0x80};
    std::array<uint8_t, 18> reply;
    reply.fill(0xEE);
    uint32_t length = 18;
    EXPECT_EQ(Q8_Send(kPort, 3, request, &length, reply.data()), Q8_STATUS_BAD_CHECK);
    // Unlike a silent line, a bad check still reports the full length, so the caller must go by
    // the return code and not by the length to know whether the reply is valid.
    EXPECT_EQ(length, 18U);
    EXPECT_EQ(reply[0], 0x05);
    EXPECT_EQ(reply[2], 0x80);
    // The length 17 leaves out the check byte, which sits at index 17 of the 18-byte reply.
    EXPECT_EQ(IsCheckSumValid(reply.data(), 17), 0);
}

TEST_F(Wire, AnyDeviceAddressAcceptsAReplyFromEveryAddress) {
    Start(Device(33));
    double a0 = 0, a1 = 0, a2 = 0, t = 0;
    EXPECT_EQ(Q8_GetAllAngles(kPort, 0x7E, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    sim().injectFault(0, Fault{FaultKind::WrongAddress});
    EXPECT_EQ(Q8_GetAllAngles(kPort, 0x7E, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    // Two calls made two frames. With a specific address, the second call would have been retried
    // and failed, as in the persistent fault test.
    EXPECT_EQ(Sent().size(), 2U);  // no retry
}

TEST_F(Wire, TransactionTimeCoversTheRetry) {
    Start(Device(5));
    // The first request goes unanswered, so the call must sit out one whole read time-out before
    // the retry succeeds.
    sim().injectFault(0, Fault{FaultKind::AnswerSecondTry, -1, 0, Millis(0), 1});
    double angle = 0;
    ASSERT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_OK);
    // An 8-byte reply gives 4 * 8 + 150 = 182 ms for the lost read, less 5 ms of tolerance. A time
    // counted from the second attempt only would fall well below this.
    EXPECT_GE(Q8_GetLastTransactionTime(), (4 * 8 + 150) / 1000.0 - 0.005);  // one lost read
    EXPECT_LT(Q8_GetLastTransactionTime(), 1.0);
}

TEST_F(Wire, WriteOnlySendThenReadCollectsTheReply) {
    Start(Device(4));
    const uint8_t ping[] = {0x04, 0x01, 0x90};
    // A length of 0 makes Q8_Send write without reading, so no reply buffer is needed. The answer
    // then waits in the input until Q8_Read fetches it.
    uint32_t none = 0;
    ASSERT_EQ(Q8_Send(kPort, 3, ping, &none, nullptr), Q8_STATUS_OK);
    std::array<uint8_t, 9> reply{};
    uint32_t count = 9;
    ASSERT_EQ(Q8_Read(kPort, &count, reply.data()), Q8_STATUS_OK);
    EXPECT_EQ(count, 9U);
    EXPECT_EQ(reply[0], 4);
    EXPECT_EQ(reply[2], 0x90);
    // The checksum is at index 8, behind the eight bytes it covers.
    EXPECT_EQ(IsCheckSumValid(reply.data(), 8), 1);
}

TEST_F(Wire, HostAndDeviceParityMismatchGetsNoAnswer) {
    // Sets up the line directly because Start would open the host with the device's own parity,
    // and this test needs them to differ.
    line_.emplace(std::vector<DeviceConfig>{Device(5, 0, 4, 2)}, kPort);
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);  // no parity; the device wants even
    double angle = 3.0;
    EXPECT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_NO_DATA);
    EXPECT_EQ(angle, 3.0);
    // Opening the same port again replaces the settings without an explicit close. Now that both
    // sides use even parity, the same request is answered.
    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kPort, 0, 4, 2), Q8_STATUS_OK);
    EXPECT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_OK);
    EXPECT_EQ(angle, 1.234);
}

// ---------------------------------------------------------------------------------------------
// Address ping

std::vector<DeviceConfig> ThreeDevices() {
    // The addresses are deliberately out of order, so a result in ascending order can only come
    // from the arrival times. Tests that inject faults use these positions: index 0 is address 9,
    // 1 is address 3 and 2 is address 5.
    std::vector<DeviceConfig> devices = {Device(9), Device(3), Device(5)};
    devices[0].serialNumber = 9009;
    devices[0].deviceType = 7;
    devices[1].serialNumber = 3003;
    devices[1].deviceType = 4;
    devices[2].serialNumber = 5005;
    devices[2].deviceType = 5;
    return devices;
}

TEST_F(Wire, PingToAnyDeviceCollectsEveryReplyInArrivalOrder) {
    Start(ThreeDevices());
    std::array<uint8_t, 64> addresses{}, types{};
    std::array<uint32_t, 64> serials{};
    uint8_t count = 64;
    const Millis took = TimeOf([&] {
        EXPECT_EQ(
            Q8_PingAddress(kPort, 0x7E, addresses.data(), types.data(), serials.data(), &count),
            Q8_STATUS_OK);
    });
    ASSERT_EQ(count, 3);
    // Devices answer a broadcast after address x delay: lowest address first.
    EXPECT_EQ(Bytes(addresses.begin(), addresses.begin() + 3), (Bytes{3, 5, 9}));
    EXPECT_EQ(Bytes(types.begin(), types.begin() + 3), (Bytes{4, 5, 7}));
    EXPECT_EQ(std::vector<uint32_t>(serials.begin(), serials.begin() + 3),
              (std::vector<uint32_t>{3003, 5005, 9009}));
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x7E, 0x01, 0x90}}));
    // The quiet line at the end costs the 500 ms wait plus one read (4 * 9 + 300 ms).
    EXPECT_LT(took, Millis(90 + 500 + 336 + 300));
    // The byte before the checksum of a ping reply is the low byte of the serial number. Address 9
    // answers last, and 9009 is 0x2331, so 0x31 remains.
    EXPECT_EQ(GetLastStatus(), static_cast<int32_t>(9009 & 0xFF));

    // Resting time-outs are back: a purge of the quiet line lasts one 166 ms read, not 316.
    const Millis purge = TimeOf([&] { EXPECT_EQ(Purge(kPort), Q8_STATUS_OK); });
    // 260 ms lies between the two possible read times, so it tells the resting time-outs from the
    // longer ping ones.
    EXPECT_LT(purge, Millis(260));
}

TEST_F(Wire, PingOfOneAddressStopsAtTheCapacityOrTheQuietLine) {
    Start(ThreeDevices());
    uint8_t address = 0, type = 0;
    uint32_t serial = 0;
    // The count is the capacity on entry and the number of replies on return, so it must be set
    // again before each call.
    uint8_t count = 1;
    Millis took = TimeOf([&] {
        EXPECT_EQ(Q8_PingAddress(kPort, 5, &address, &type, &serial, &count), Q8_STATUS_OK);
    });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(address, 5);
    EXPECT_EQ(serial, 5005U);
    // With room for one reply the ping returns as soon as that reply is in, well before a further
    // read of 4 * 9 + 150 = 186 ms could time out.
    EXPECT_LT(took, Millis(100));  // no wait for a quiet line

    std::array<uint8_t, 4> addresses{}, types{};
    std::array<uint32_t, 4> serials{};
    count = 4;
    took = TimeOf([&] {
        EXPECT_EQ(Q8_PingAddress(kPort, 3, addresses.data(), types.data(), serials.data(), &count),
                  Q8_STATUS_OK);
    });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(addresses[0], 3);
    EXPECT_GE(took, Millis(4 * 9 + 150 - 5));  // the second read finds the line quiet
    EXPECT_LT(took, Millis(4 * 9 + 150 + 200));

    count = 4;
    // No device has address 77. With not even one reply the result is NO_DATA and the count drops
    // to 0.
    EXPECT_EQ(Q8_PingAddress(kPort, 77, addresses.data(), types.data(), serials.data(), &count),
              Q8_STATUS_NO_DATA);
    EXPECT_EQ(count, 0);
}

TEST_F(Wire, PingWithNoCapacitySendsAndReturns3) {
    Start(Device(5));
    uint8_t count = 0;
    // Null arrays are acceptable here because a capacity of 0 leaves nothing to store. The request
    // is still sent, and the error code comes back although the device will answer.
    EXPECT_EQ(Q8_PingAddress(kPort, 0x7E, nullptr, nullptr, nullptr, &count),
              Q8_STATUS_BAD_PARAMETER);
    EXPECT_EQ(count, 0);
    // The call does not wait for an answer, so it may return before the simulator has recorded the
    // frame. Checking Sent without this wait would be a race.
    ASSERT_TRUE(sim().waitForReceived(1, Millis(500)));
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x7E, 0x01, 0x90}}));
    std::this_thread::sleep_for(Millis(100));  // let the answer arrive, then prove 150 ms again
    const Millis purge = TimeOf([&] { EXPECT_EQ(Purge(kPort), Q8_STATUS_OK); });
    EXPECT_LT(purge, Millis(260));
}

TEST_F(Wire, PingStopsAtACorruptedReplyKeepingWhatCameBefore) {
    Start(ThreeDevices());
    sim().injectFault(2, Fault{FaultKind::WrongCheck});  // address 5 answers second
    std::array<uint8_t, 8> addresses, types;
    std::array<uint32_t, 8> serials;
    addresses.fill(0xEE);
    types.fill(0xEE);
    serials.fill(0xEEEEEEEE);
    uint8_t count = 8;
    EXPECT_EQ(Q8_PingAddress(kPort, 0x7E, addresses.data(), types.data(), serials.data(), &count),
              Q8_STATUS_BAD_CHECK);
    // After an error the count does not tell how many entries were filled, so a caller must not
    // use it as the number of replies.
    EXPECT_EQ(count, 8);  // the capacity, as given
    EXPECT_EQ(addresses[0], 3);
    EXPECT_EQ(serials[0], 3003U);
    // A reply is checked before it is stored, so the corrupted one leaves its slot alone. The
    // later answer from address 9 is not taken either.
    EXPECT_EQ(addresses[1], 0xEE);
    EXPECT_EQ(serials[1], 0xEEEEEEEEU);
}

TEST_F(Wire, PingInModbusFraming) {
    std::vector<DeviceConfig> devices = ThreeDevices();
    for (auto& device : devices) device.protocol = 1;
    Start(devices);
    std::array<uint8_t, 4> addresses{}, types{};
    std::array<uint32_t, 4> serials{};
    uint8_t count = 2;  // fewer than answer: stops at the capacity
    // In Modbus framing all devices are reached through address 0, where the Standard pings use
    // 0x7E.
    EXPECT_EQ(Q8_PingAddress(kPort, 0, addresses.data(), types.data(), serials.data(), &count),
              Q8_STATUS_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(addresses[0], 3);
    EXPECT_EQ(addresses[1], 5);
    EXPECT_EQ(types[1], 5);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{WithCrc({0x00, 0x6E, 0x03, 0x90})}));
}

// ---------------------------------------------------------------------------------------------
// Communication settings: the device switches, and the host follows

TEST_F(Wire, BaudRateChangeMovesTheHostToTheNewRateWithoutParity) {
    Start(Device(6, 0, 4, 2));  // 9600, even parity
    const Millis took = TimeOf([&] { EXPECT_EQ(Q8_SetBaudRate(kPort, 6, 0), Q8_STATUS_OK); });
    EXPECT_GE(took, Millis(100));  // the settle time after the switch
    EXPECT_EQ(Sent().back(), WithCheckSum({0x06, 0x03, 0x8F, 0x00}));
    EXPECT_EQ(sim().device(0).baudCode, 0);

    uint16_t damping = 0;
    // The device still expects even parity while the host now sends none, so the result is left
    // unchecked. The frame is needed only to show which settings the host uses.
    Q8_GetDamping(kPort, 6, &damping);  // whatever the device makes of it: see the line
    EXPECT_EQ(LastFrame().baudCode, 0);
    EXPECT_EQ(LastFrame().parity, 0);  // the host always drops parity on a rate change
    EXPECT_EQ(Q8_GetProtocol(kPort), 0);
}

TEST_F(Wire, BaudRateChangeKeepsTheHostWhenTheDeviceDoesNotSwitch) {
    Start(Device(6));
    EXPECT_EQ(Q8_SetBaudRate(kPort, 6, 5), Q8_STATUS_BAD_PARAMETER);
    EXPECT_EQ(Q8_SetBaudRate(kPort, 6, -1), Q8_STATUS_BAD_PARAMETER);
    // Rate codes outside 0 to 4 are refused by the host itself, so the device is not involved.
    EXPECT_TRUE(Sent().empty());

    // Limited to command 0x8F. The host must change its rate only after a reply with status 0,
    // because moving after a refusal or silence would cut it off from a device still at 9600.
    sim().injectFault(0, Fault{FaultKind::StatusByte, 0x8F, 3});
    EXPECT_EQ(Q8_SetBaudRate(kPort, 6, 1), 3);
    sim().clearFaults();
    sim().injectFault(0, Fault{FaultKind::NoReply});
    EXPECT_EQ(Q8_SetBaudRate(kPort, 6, 1), Q8_STATUS_NO_DATA);
    sim().clearFaults();
    double angle = 0;
    EXPECT_EQ(Q8_GetAngle(kPort, 6, 0, &angle), Q8_STATUS_OK);  // still 9600 on both sides
    EXPECT_EQ(LastFrame().baudCode, 4);
}

TEST_F(Wire, ModbusBaudRateChangeReadsTheStatusByteToo) {
    Start(Device(6, 1));
    sim().injectFault(0, Fault{FaultKind::StatusByte, 0x8F, 3});
    EXPECT_EQ(Q8_SetBaudRate(kPort, 6, 2), 3);
    sim().clearFaults();
    // The device reports success this time, and the angle read below has to work at code 2, so
    // both sides must have moved.
    EXPECT_EQ(Q8_SetBaudRate(kPort, 6, 2), Q8_STATUS_OK);
    double angle = 0;
    EXPECT_EQ(Q8_GetAngle(kPort, 6, 1, &angle), Q8_STATUS_OK);
    EXPECT_EQ(LastFrame().baudCode, 2);
}

TEST_F(Wire, FramingChangeReopensThePortInTheNewFraming) {
    Start(Device(5, 0, 3, 1));  // 19200, odd
    ASSERT_EQ(Q8_SetProtocol(kPort, 5, 1), Q8_STATUS_OK);
    // The request has to go out in the old framing, since the device changes only after it has
    // understood the command. The host re-opens afterwards, keeping rate code 3 and odd parity.
    EXPECT_EQ(Sent().back(), WithCheckSum({0x05, 0x03, 0x95, 0x01}));  // sent Standard
    EXPECT_EQ(Q8_GetProtocol(kPort), 1);
    double a0 = 0, a1 = 0, a2 = 0, t = 0;
    ASSERT_EQ(Q8_GetAllAngles(kPort, 5, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    EXPECT_EQ(Sent().back(), WithCrc({0x05, 0x6E, 0x03, 0x80}));
    EXPECT_EQ(LastFrame().baudCode, 3);
    EXPECT_EQ(LastFrame().parity, 1);

    ASSERT_EQ(Q8_SetProtocol(kPort, 5, 0), Q8_STATUS_OK);  // and back, sent in Modbus
    // The length 0x04 counts the code, one parameter and two CRC bytes.
    EXPECT_EQ(Sent().back(), WithCrc({0x05, 0x6E, 0x04, 0x95, 0x00}));
    EXPECT_EQ(Q8_GetProtocol(kPort), 0);
}

TEST_F(Wire, ParityChangeReopensWithTheNewParity) {
    Start(Device(5, 1, 2, 0));  // Modbus, 38400, no parity
    // Only the parity may change when the port is re-opened. The checks below make sure that rate
    // code 2 and Modbus framing survive.
    ASSERT_EQ(Q8_SetParity(kPort, 5, 2), Q8_STATUS_OK);
    EXPECT_EQ(Sent().back(), WithCrc({0x05, 0x6E, 0x04, 0x93, 0x02}));
    double angle = 0;
    ASSERT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_OK);
    EXPECT_EQ(LastFrame().parity, 2);
    EXPECT_EQ(LastFrame().baudCode, 2);
    EXPECT_EQ(Q8_GetProtocol(kPort), 1);
}

TEST_F(Wire, FailedSettingsChangeLeavesTheHostAsItWas) {
    Start(Device(5));
    sim().injectFault(0, Fault{FaultKind::NoReply});
    // Silence does not show whether the device switched, and the host then keeps its old settings
    // for both framing and parity.
    EXPECT_EQ(Q8_SetProtocol(kPort, 5, 1), Q8_STATUS_NO_DATA);
    EXPECT_EQ(Q8_SetParity(kPort, 5, 2), Q8_STATUS_NO_DATA);
    EXPECT_EQ(Q8_GetProtocol(kPort), 0);
    sim().clearFaults();
    double angle = 0;
    EXPECT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_OK);
    EXPECT_EQ(LastFrame().parity, 0);
}

TEST_F(Wire, RefusedParityChangeReturnsTheDeviceStatusAndKeepsTheHost) {
    Start(Device(5));
    // The device refuses parity code 5 (status 3) and keeps its settings: so does the host.
    EXPECT_EQ(Q8_SetParity(kPort, 5, 5), Q8_STATUS_BAD_PARAMETER);
    // The host passes parity codes on unchecked, unlike rate codes. The frame on the line proves
    // that the returned code came from the device and not from a check on the host.
    EXPECT_EQ(Sent().back(), WithCheckSum({0x05, 0x03, 0x93, 0x05}));
    double angle = 0;
    EXPECT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_OK);
    EXPECT_EQ(LastFrame().parity, 0);
    EXPECT_EQ(sim().device(0).parity, 0);
}

TEST_F(Wire, RefusedFramingChangeReturnsTheDeviceStatusInModbusToo) {
    Start(Device(5, 1));
    sim().injectFault(0, Fault{FaultKind::StatusByte, 0x95, 4, {}, 1});  // "bad checksum"
    EXPECT_EQ(Q8_SetProtocol(kPort, 5, 0), Q8_STATUS_DEVICE_CHECKSUM);
    EXPECT_EQ(Q8_GetProtocol(kPort), 1);
    double angle = 0;
    EXPECT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_OK);  // still Modbus on both sides
    EXPECT_EQ(sim().device(0).protocol, 1);
}

TEST_F(Wire, AnyNonZeroProtocolIsModbusOnBothSides) {
    Start(Device(5));
    // The low byte of 256 is 0, so merely cutting the value to a byte would ask for Standard
    // framing. The library has to turn nonzero into 1 before sending.
    ASSERT_EQ(Q8_SetProtocol(kPort, 5, 256), Q8_STATUS_OK);
    EXPECT_EQ(Sent().back(), WithCheckSum({0x05, 0x03, 0x95, 0x01}));
    EXPECT_EQ(sim().device(0).protocol, 1);
    EXPECT_EQ(Q8_GetProtocol(kPort), 1);
    double angle = 0;
    EXPECT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_OK);
}

TEST_F(Wire, ReopenFailingWithTheSettingsCodeStillGetsTimeouts) {
    Start(Device(5));
    // The host cannot run parity code 5: the new handle is kept, without time-outs of its own.
    // The next transaction must set them, not read with none.
    EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(kPort, 0, 4, 5), Q8_STATUS_COMM_STATE_FAILED);
    double angle = 0;
    EXPECT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_OK);
    EXPECT_EQ(angle, 1.234);
}

// All ports share one settings record: a re-open takes the rate and parity of the port that
// was opened or changed last, not necessarily its own.
TEST(WireSharedState, SettingsRecordIsSharedByAllPorts) {
    q8test::PortDir dir;
    q8test::SimLine slow(dir, {Device(1, 0, 4, 0)}, 1);
    q8test::SimLine fast(dir, {Device(2, 0, 2, 2)}, 2);
    ASSERT_EQ(Q8_InitComm(1, 4), Q8_STATUS_OK);
    // The order of the two opens matters: port 2 comes last, so the shared record now holds 38400
    // with even parity.
    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(2, 0, 2, 2), Q8_STATUS_OK);
    EXPECT_EQ(Q8_SetProtocol(1, 1, 0), Q8_STATUS_OK);  // answered at 9600, re-opened at 38400
    // Drops the protocol request, which was sent at 9600, so that the frames checked below come
    // from the angle read alone.
    slow->clearReceived();
    double angle = 0;
    // The device still listens at 9600 without parity and cannot understand the host, which took
    // over port 2's settings.
    EXPECT_EQ(Q8_GetAngle(1, 1, 0, &angle), Q8_STATUS_NO_DATA);
    ASSERT_FALSE(slow->receivedFrames().empty());
    EXPECT_EQ(slow->receivedFrames().back().baudCode, 2);
    EXPECT_EQ(slow->receivedFrames().back().parity, 2);
    // These tests do not use the Wire fixture, so they must close the ports themselves.
    EXPECT_EQ(Q8_CloseComm(255), Q8_STATUS_OK);
}

TEST(WireSharedState, ReopeningPort255ClosesOnlyThatPort) {
    q8test::PortDir dir;
    q8test::SimLine first(dir, {Device(1)}, 1);
    q8test::SimLine last(dir, {Device(2)}, 255);
    ASSERT_EQ(Q8_InitComm(1, 4), Q8_STATUS_OK);
    // 255 is both a valid port number and the "close all" argument of Q8_CloseComm. A re-open that
    // closed its old handle through that call would take port 1 down as well.
    ASSERT_EQ(Q8_InitComm(255, 4), Q8_STATUS_OK);
    ASSERT_EQ(Q8_InitComm(255, 4), Q8_STATUS_OK);  // re-open: closes 255 first, and only 255
    double angle = 0;
    EXPECT_EQ(Q8_GetAngle(1, 1, 0, &angle), Q8_STATUS_OK);
    EXPECT_EQ(Q8_GetAngle(255, 2, 0, &angle), Q8_STATUS_OK);
    EXPECT_EQ(Q8_CloseComm(255), Q8_STATUS_OK);
    // When the caller passes 255, all ports are closed, including port 1.
    EXPECT_EQ(Q8_GetAngle(1, 1, 0, &angle), Q8_STATUS_PORT_NOT_OPEN);
}

// ---------------------------------------------------------------------------------------------
// A device that vanishes

TEST_F(Wire, WriteOnlyToAVanishedDeviceIsNotReportedAsSent) {
    Start(Device(5));
    const uint8_t request[] = {0x05, 0x01, 0x80};
    uint32_t none = 0;
    // The same send works while the device is present, so the failure below is due to the
    // disconnect alone.
    EXPECT_EQ(Q8_Send(kPort, 3, request, &none, nullptr), Q8_STATUS_OK);
    sim().disconnect();
    // The write fails on the hung-up line: that is the vanished device's code, not success.
    EXPECT_EQ(Q8_Send(kPort, 3, request, &none, nullptr), Q8_STATUS_TIMEOUTS_FAILED);
}

TEST_F(Wire, PurgeFailingBeforeTheRetryGivesItsCode) {
    Start(Device(5));
    // Part of a reply arrives, then the device is gone: the purge before the second attempt
    // meets the dead line and its code is the result.
    sim().injectFault(0, Fault{FaultKind::TruncatedReply});
    // Waits until the request has been received, so the disconnect cannot come before the write.
    // The 40 ms let the partial reply arrive and still fall inside the first read of 4 * 8 + 150 =
    // 182 ms.
    std::thread unplug([&] {
        sim().waitForReceived(1, Millis(1000));
        std::this_thread::sleep_for(Millis(40));
        sim().disconnect();
    });
    double angle = -1;
    const Millis took =
        TimeOf([&] { EXPECT_EQ(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_PURGE_FAILED); });
    // The thread uses the fixture's simulator, so it must have finished before the test ends.
    unplug.join();
    // Two full reads would take 364 ms, so this shows that the second one did not run.
    EXPECT_LT(took, Millis(300));
    EXPECT_EQ(angle, -1.0);
}

TEST_F(Wire, DeviceVanishingMidTransactionEndsItAtOnce) {
    Start(Device(5));
    // The reply is held back for 2 seconds, so the line dies before a single byte arrives. That is
    // why the result is NO_DATA here and not the purge code of the previous test.
    sim().injectFault(0, Fault{FaultKind::DelayedReply, -1, 0, Millis(2000)});
    std::thread unplug([&] {
        sim().waitForReceived(1, Millis(1000));
        std::this_thread::sleep_for(Millis(30));
        sim().disconnect();
    });
    double a[4] = {-1, -1, -1, -1};
    const Millis took = TimeOf([&] {
        EXPECT_EQ(Q8_GetAllAngles(kPort, 5, &a[0], &a[1], &a[2], &a[3]), Q8_STATUS_NO_DATA);
    });
    unplug.join();
    EXPECT_LT(took, Millis(300));  // not two read time-outs
    EXPECT_EQ(a[0], -1.0);

    uint16_t damping = 0;
    // The port is still open but its line is dead. Writes, reads and the ping all report the same
    // code from now on, until the port is closed and opened again.
    EXPECT_EQ(Q8_SetDamping(kPort, 5, 10), Q8_STATUS_TIMEOUTS_FAILED);
    EXPECT_EQ(Q8_GetDamping(kPort, 5, &damping), Q8_STATUS_TIMEOUTS_FAILED);
    uint8_t count = 4;
    uint8_t addresses[4], types[4];
    uint32_t serials[4];
    EXPECT_EQ(Q8_PingAddress(kPort, 0x7E, addresses, types, serials, &count),
              Q8_STATUS_TIMEOUTS_FAILED);
    // Closing must work on a dead line too, otherwise the port could not be opened again after the
    // device returns.
    EXPECT_EQ(Q8_CloseComm(kPort), Q8_STATUS_OK);
    EXPECT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OPEN_FAILED);  // its COM entry is gone

    // The 2-second delay is still in force and would make the final read time out, so it is
    // removed before the device comes back.
    sim().clearFaults();
    sim().reconnect();  // plugged in again under the same name
    EXPECT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    // A complete exchange after the re-open shows that nothing of the dead connection is left in
    // the library's state for this port.
    EXPECT_EQ(Q8_GetDamping(kPort, 5, &damping), Q8_STATUS_OK);
}

}  // namespace
