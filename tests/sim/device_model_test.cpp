// The device model alone: request bytes in, reply bytes out, in both framings.
#include "sim/device_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/integrity.h"

namespace q8sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// The line settings at which each framing's device listens in these tests. The model ignores a
// frame that arrives at other settings, so these must agree with the baud code and parity in its
// config. In Standard framing the tests rely on the DeviceConfig defaults being equal to
// kStandardLine.
constexpr LineSettings kStandardLine{4, kParityNone};  // 9600, no parity
constexpr LineSettings kModbusLine{3, kParityEven};    // 19200, even parity

// Only Standard framing tells the two forms apart: a read request goes out without a checksum and
// a write request with one. A Modbus request has a single shape, so form is ignored there.
Bytes request(Framing framing, CommandForm form, uint8_t address, uint8_t command,
              const Bytes& params = {}) {
    if (framing == Framing::Modbus) return modbusRequest(address, command, params);
    return form == CommandForm::Read ? standardReadRequest(address, command, params)
                                     : standardWriteRequest(address, command, params);
}

// Checks the frame around a reply's data and returns the data.
Bytes dataOf(const Bytes& reply, Framing framing, uint8_t address, uint8_t command) {
    // Standard replies start with address, count and command and end with one checksum byte.
    // Modbus replies have a function byte after the address and end with a two-byte CRC.
    const std::size_t head = framing == Framing::Standard ? 3 : 4;
    const std::size_t tail = framing == Framing::Standard ? 1 : 2;
    // Without this return the indexing and the iterator range below would run outside the vector.
    // ADD_FAILURE only records the failure, so the caller goes on with empty data.
    if (reply.size() < head + tail) {
        ADD_FAILURE() << "reply too short: " << ::testing::PrintToString(reply);
        return {};
    }
    // These are EXPECT checks because the ASSERT macros return without a value and do not compile
    // in a function that returns Bytes.
    EXPECT_EQ(reply[0], address);
    if (framing == Framing::Standard) {
        // The count covers what follows it: command, data and checksum. The 18-byte reply to 0x80
        // therefore carries 16.
        EXPECT_EQ(reply[1], reply.size() - 2) << "count byte";
        EXPECT_EQ(reply[2], command);
        EXPECT_TRUE(checksumValid(reply));
    } else {
        EXPECT_EQ(reply[1], kModbusFunction);
        // Here too the count takes in everything after itself, both CRC bytes included: a 20-byte
        // reply carries 17.
        EXPECT_EQ(reply[2], reply.size() - 3) << "count byte";
        EXPECT_EQ(reply[3], command);
        EXPECT_TRUE(crcValid(reply));
    }
    return {reply.begin() + static_cast<std::ptrdiff_t>(head),
            reply.end() - static_cast<std::ptrdiff_t>(tail)};
}

// GoogleTest appends this to the test names, so the result must be unique for each framing and
// hold only letters, digits and underscores.
std::string framingName(const ::testing::TestParamInfo<Framing>& param) {
    return param.param == Framing::Standard ? "Standard" : "Modbus";
}

// Runs each test body once per framing against its own model. The helpers build a request, pass it
// to the model at the fixture's line settings and unwrap the reply, so a test can work with
// commands, parameters and data bytes alone. A fresh fixture is made for every test, so config
// changes do not carry over.
class DeviceModelTest : public ::testing::TestWithParam<Framing> {
  protected:
    static DeviceConfig configFor(Framing framing) {
        DeviceConfig config;
        config.address = 5;
        if (framing == Framing::Modbus) {
            config.address = 17;
            config.protocol = 1;
            config.baudCode = kModbusLine.baudCode;
            config.parity = kModbusLine.parity;
        }
        return config;
    }

    // Framing and line settings come from the test parameter, not from the model. After a test
    // switches the model to another framing or speed they still give the old ones, which is how
    // the tests show that the old ones have stopped working.
    Framing framing() const { return GetParam(); }
    LineSettings line() const {
        return framing() == Framing::Standard ? kStandardLine : kModbusLine;
    }
    // Read from the live config, unlike framing() and line(), so it follows an address change at
    // once.
    uint8_t address() const { return model.config().address; }

    std::optional<DeviceReply> send(const Bytes& frame) { return model.handle(frame, line()); }
    // Without an explicit target the frame goes to the address the model has at that moment.
    std::optional<DeviceReply> send(CommandForm form, uint8_t command, const Bytes& params = {},
                                    std::optional<uint8_t> to = std::nullopt) {
        return send(request(framing(), form, to.value_or(address()), command, params));
    }
    // A write that must be answered; returns its status byte.
    int write(uint8_t command, const Bytes& params) {
        // Taken before the request is sent, because an address write changes the config while its
        // reply still names the old address. Going from 17 to 42, the reply starts with 17.
        const uint8_t from = address();
        const auto reply = send(CommandForm::Write, command, params);
        if (!reply) {
            ADD_FAILURE() << "no reply to write 0x" << std::hex << int{command};
            return -1;
        }
        const Bytes data = dataOf(reply->bytes, framing(), from, command);
        // Status bytes run from 0 to 255, so -1 cannot be mistaken for one and fails any
        // comparison with an expected status.
        return data.size() == 1 ? data[0] : -1;
    }
    Bytes read(uint8_t command) {
        const auto reply = send(CommandForm::Read, command);
        if (!reply) {
            ADD_FAILURE() << "no reply to read 0x" << std::hex << int{command};
            return {};
        }
        return dataOf(reply->bytes, framing(), address(), command);
    }

    DeviceModel model{configFor(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(BothFramings, DeviceModelTest,
                         ::testing::Values(Framing::Standard, Framing::Modbus), framingName);

TEST_P(DeviceModelTest, AnswersEveryReadCommandWithItsDataAndLength) {
    struct Case {
        uint8_t command;
        // Length of the whole Standard frame, which is the data plus four bytes: address, count,
        // command and checksum.
        std::size_t standardLength;
        Bytes data;
    };
    // Angles travel as signed 32-bit thousandths of a degree, high byte first: 0x04D2 is 1234, and
    // 0xFFFFF63C is -2500.
    const Bytes angle0{0x00, 0x00, 0x04, 0xD2};  // 1.234
    const Bytes angle1{0xFF, 0xFF, 0xF6, 0x3C};  // -2.5
    const Bytes angle2{0x00, 0x00, 0xAF, 0xC8};  // 45.0
    // The temperature is a 16-bit count of hundredths: 0x0929 is 2345.
    const Bytes temperature{0x09, 0x29};         // 23.45
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Accelerations are scaled by 102300 per g, so 1.0 g is 0x00018F9C and -0.02 g is -2046, or
    // 0xFFFFF802.
    const Bytes accelerations{0x00, 0x00, 0x03, 0xFF,   // 0.01 g  = 1023 / 102300
                              0xFF, 0xFF, 0xF8, 0x02,   // -0.02 g
                              0x00, 0x01, 0x8F, 0x9C};  // 1.0 g
    const std::vector<Case> cases{
        {0x80, 18, join({angle0, angle1, angle2, temperature})},
        {0x81, 8, angle0},
        {0x82, 8, angle1},
        {0x83, 8, angle2},
        {0x87, 34, join({angle0, angle1, angle2, temperature, accelerations, {0, 0, 0, 0}})},
        {0x8E, 22,
         join({{0x00, 0x00, 0x03, 0xE8},
               {' ', ' ', '1', '.', '1', '2'},
               {'Q', '8', 'I', 'N', 'C', 'L'},
               {0x00, 0xFF}})},
        {0x90, 9, {0x04, 0x00, 0x00, 0x03, 0xE8}},
        {0x85, 16, Bytes(12, 0)},
        {0x88, 7, {0, 0, 0}},
        {0x8A, 6, {0x00, 0x0A}},
        {0x8C, 5, {0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command 0x" << std::hex << int{c.command});
        const auto reply = send(CommandForm::Read, c.command);
        // An ASSERT, since the lines below dereference the optional. A missing reply ends the
        // whole test, not just this case.
        ASSERT_TRUE(reply);
        // Modbus adds the function byte and a second check byte, so the 18 bytes of 0x80 become
        // 20.
        EXPECT_EQ(reply->bytes.size(), c.standardLength + (framing() == Framing::Modbus ? 2 : 0));
        EXPECT_EQ(dataOf(reply->bytes, framing(), address(), c.command), c.data);
        EXPECT_EQ(reply->delay, milliseconds(0));
        EXPECT_EQ(reply->settings, line());
    }
}

TEST_P(DeviceModelTest, WritesAnswerAStatusAndChangeOnlyWhenAccepted) {
    struct Case {
        std::string name;
        uint8_t command;
        Bytes params;
        int status;
        std::function<bool(const DeviceConfig&)> changed;  // the expected state afterwards
    };
    const DeviceConfig before = model.config();
    // Holds its own copy of the starting config and compares every field that the table's commands
    // can touch, so a refused write that had altered a neighbouring field would show up as well.
    auto unchanged = [before](const DeviceConfig& d) {
        return d.angles == before.angles && d.offsets == before.offsets &&
               d.directions == before.directions && d.damping == before.damping &&
               d.outputRange == before.outputRange && d.baudCode == before.baudCode &&
               d.parity == before.parity && d.protocol == before.protocol &&
               d.address == before.address;
    };
    const std::vector<Case> cases{
        {"angle axis 2",
         0x84,
         {2, 0x00, 0x00, 0x30, 0x39},
         0,
         [](const DeviceConfig& d) {
             // Setting an angle shifts that axis's offset by the same amount: from 45.0 to 12.345
             // the offset goes from 0 to -32.655. The computed value is compared with a tolerance
             // because the subtraction is not exact in binary.
             return d.angles[2] == 12.345 && std::abs(d.offsets[2] - (12.345 - 45.0)) < 1e-9;
         }},
        {"angle axis 3", 0x84, {3, 0x00, 0x00, 0x30, 0x39}, 3, unchanged},
        {"offset axis 0",
         0x86,
         {0, 0x00, 0x00, 0x01, 0xF4},
         0,
         [](const DeviceConfig& d) {
             // The reverse direction: a new offset moves the angle by the change in offset, here
             // 1.234 + 0.5 = 1.734.
             return d.offsets[0] == 0.5 && std::abs(d.angles[0] - 1.734) < 1e-9;
         }},
        {"negative offset",
         0x86,
         {1, 0xFF, 0xFF, 0xFF, 0xFF},
         0,
         [](const DeviceConfig& d) { return d.offsets[1] == -0.001; }},
        {"offset axis 255", 0x86, {0xFF, 0, 0, 0, 1}, 3, unchanged},
        {"direction", 0x89, {1, 1}, 0, [](const DeviceConfig& d) { return d.directions[1] == 1; }},
        {"direction axis 3", 0x89, {3, 1}, 3, unchanged},
        {"direction 2", 0x89, {0, 2}, 3, unchanged},
        {"damping 100",
         0x8B,
         {0x00, 0x64},
         0,
         [](const DeviceConfig& d) { return d.damping == 100; }},
        {"damping 2", 0x8B, {0x00, 0x02}, 0, [](const DeviceConfig& d) { return d.damping == 2; }},
        {"damping 5000",
         0x8B,
         {0x13, 0x88},
         0,
         [](const DeviceConfig& d) { return d.damping == 5000; }},
        {"damping 1", 0x8B, {0x00, 0x01}, 3, unchanged},
        {"damping 5001", 0x8B, {0x13, 0x89}, 3, unchanged},
        {"range 2", 0x8D, {2}, 0, [](const DeviceConfig& d) { return d.outputRange == 2; }},
        {"range 3", 0x8D, {3}, 3, unchanged},
        {"baud code 5", 0x8F, {5}, 3, unchanged},
        {"parity 5", 0x93, {5}, 3, unchanged},
        {"protocol 2", 0x95, {2}, 3, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same config. Otherwise an accepted write would make the
        // unchanged check of a later refused case fail.
        model.setConfig(before);
        EXPECT_EQ(write(c.command, c.params), c.status);
        EXPECT_TRUE(c.changed(model.config()));
    }
}

TEST_P(DeviceModelTest, WrittenValuesReadBackOnTheWire) {
    // 0xFFFFCFC7 is -12345, sent in thousandths.
    ASSERT_EQ(write(0x86, {2, 0xFF, 0xFF, 0xCF, 0xC7}), 0);  // offset -12.345 on axis 2
    ASSERT_EQ(write(0x89, {0, 1}), 0);
    ASSERT_EQ(write(0x8B, {0x01, 0xF4}), 0);
    ASSERT_EQ(write(0x8D, {1}), 0);
    // Axis 1 stood at -2.5, so zeroing it leaves an offset of 2.5, which the next read returns as
    // 2500, or 0x09C4.
    ASSERT_EQ(write(0x84, {1, 0x00, 0x00, 0x00, 0x00}), 0);           // angle axis 1 to 0.000
    EXPECT_EQ(read(0x85), (Bytes{0, 0, 0, 0, 0x00, 0x00, 0x09, 0xC4,  // 0 + (0 - -2.5)
                                 0xFF, 0xFF, 0xCF, 0xC7}));
    EXPECT_EQ(read(0x82), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(read(0x88), (Bytes{1, 0, 0}));
    EXPECT_EQ(read(0x8A), (Bytes{0x01, 0xF4}));
    EXPECT_EQ(read(0x8C), (Bytes{1}));
}

TEST_P(DeviceModelTest, SettingsChangesAreAnsweredInTheOldSettings) {
    const LineSettings old = line();
    const auto baud = send(CommandForm::Write, 0x8F, {0});
    ASSERT_TRUE(baud);
    // The reply carries the settings it is to be sent at. They must be the old ones, since the
    // requester is still listening there.
    EXPECT_EQ(baud->settings, old);
    EXPECT_EQ(dataOf(baud->bytes, framing(), address(), 0x8F), Bytes{0});
    EXPECT_FALSE(send(request(framing(), CommandForm::Read, address(), 0x80)));  // old speed
    const LineSettings fast{0, old.parity};
    EXPECT_TRUE(model.handle(request(framing(), CommandForm::Read, address(), 0x80), fast));

    // Sent with model.handle() directly, because send() and write() use line(), which the device
    // left with the baud change.
    const auto parity =
        model.handle(request(framing(), CommandForm::Write, address(), 0x93, {1}), fast);
    ASSERT_TRUE(parity);
    EXPECT_EQ(parity->settings, fast);
    const LineSettings odd{0, kParityOdd};
    EXPECT_FALSE(model.handle(request(framing(), CommandForm::Read, address(), 0x80), fast));
    EXPECT_TRUE(model.handle(request(framing(), CommandForm::Read, address(), 0x80), odd));
    EXPECT_EQ(model.lineSettings(), odd);
}

TEST_P(DeviceModelTest, FramingChangeIsAnsweredInTheOldFraming) {
    const Framing other = framing() == Framing::Standard ? Framing::Modbus : Framing::Standard;
    const uint8_t code = other == Framing::Modbus ? 1 : 0;
    const auto reply = send(CommandForm::Write, 0x95, {code});
    ASSERT_TRUE(reply);
    EXPECT_EQ(dataOf(reply->bytes, framing(), address(), 0x95), Bytes{0});
    EXPECT_FALSE(send(CommandForm::Read, 0x80));  // the old framing is no longer understood
    // Only the framing differs here. The baud code and parity stay as they were, so send() can
    // still deliver the frame at line().
    const auto next = send(request(other, CommandForm::Read, address(), 0x80));
    ASSERT_TRUE(next);
    // Three angles of four bytes and a two-byte temperature.
    EXPECT_EQ(dataOf(next->bytes, other, address(), 0x80).size(), 14U);
}

TEST_P(DeviceModelTest, AddressChangeNeedsTypeAndSerialNumber) {
    const uint8_t old = address();
    const Bytes serial1000{0x00, 0x00, 0x03, 0xE8};
    // Type, serial number (4 bytes), new address; one brace list: inserting into a vector
    // started from one byte made GCC 12 at -O3 report a copy out of bounds that cannot happen.
    auto params = [&](uint8_t type, const Bytes& serial, uint8_t newAddress) {
        return Bytes{type, serial.at(0), serial.at(1), serial.at(2), serial.at(3), newAddress};
    };
    // A wrong type or serial number gets silence, whereas a matching device that is given an
    // unusable address answers with status 9.
    EXPECT_FALSE(send(CommandForm::Write, 0x91, params(3, serial1000, 42)));       // other type
    EXPECT_FALSE(send(CommandForm::Write, 0x91, params(4, {0, 0, 3, 0xE9}, 42)));  // other serial
    EXPECT_EQ(model.config().address, old);
    // 0 and 0x7E have special meanings as targets, the ping to everyone and any device, so no
    // device may take them as its own.
    for (uint8_t refused : {uint8_t{0}, uint8_t{0x7E}, uint8_t{248}}) {
        EXPECT_EQ(write(0x91, params(4, serial1000, refused)), 9) << int{refused};
    }
    EXPECT_EQ(write(0x91, params(4, serial1000, 42)), 0);  // answered from the old address
    EXPECT_EQ(model.config().address, 42);
    EXPECT_FALSE(send(CommandForm::Read, 0x80, {}, old));
    EXPECT_TRUE(send(CommandForm::Read, 0x80, {}, 42));
    // Through the any-device address, and to 127, the address a device has after an update.
    const auto anyDevice =
        send(request(framing(), CommandForm::Write, 0x7E, 0x91, params(4, serial1000, 127)));
    ASSERT_TRUE(anyDevice);
    // The request went to 0x7E, but the reply names 42, the address held before the change.
    EXPECT_EQ(dataOf(anyDevice->bytes, framing(), 42, 0x91), Bytes{0});
    EXPECT_EQ(model.config().address, 127);
}

TEST_P(DeviceModelTest, AnswersItsOwnAndTheAnyDeviceAddressOnly) {
    EXPECT_FALSE(send(CommandForm::Read, 0x80, {}, static_cast<uint8_t>(address() + 1)));
    const auto anyDevice = send(CommandForm::Read, 0x8E, {}, 0x7E);
    ASSERT_TRUE(anyDevice);
    EXPECT_EQ(anyDevice->bytes[0], address());  // the reply names the device
    EXPECT_EQ(anyDevice->delay, milliseconds(0));
    EXPECT_TRUE(send(CommandForm::Write, 0x8B, {0x00, 0x20}, 0x7E));
    EXPECT_FALSE(send(CommandForm::Read, 0x80, {}, 0));  // address 0 is for the ping only
}

TEST_P(DeviceModelTest, PingToEveryoneAnswersInTurn) {
    DeviceConfig config = model.config();
    config.multiDropDelayMs = 7;
    model.setConfig(config);
    for (uint8_t to : {uint8_t{0}, uint8_t{0x7E}}) {
        const auto reply = send(CommandForm::Read, 0x90, {}, to);
        ASSERT_TRUE(reply) << int{to};
        // The wait grows with the address so that devices sharing a line do not answer together:
        // address 5 waits 35 ms and address 17 waits 119 ms.
        EXPECT_EQ(reply->delay, milliseconds(7 * address()));
        EXPECT_EQ(dataOf(reply->bytes, framing(), address(), 0x90),
                  (Bytes{0x04, 0x00, 0x00, 0x03, 0xE8}));
    }
    const auto direct = send(CommandForm::Read, 0x90);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->delay, milliseconds(0));
}

TEST_P(DeviceModelTest, IgnoresTrafficAtOtherSettingsOrInTheOtherFraming) {
    const Bytes frame = request(framing(), CommandForm::Read, address(), 0x80);
    const LineSettings l = line();
    // The first two entries each differ from the device in one field only, so baud code and parity
    // are each shown to be enough to make it ignore the frame.
    for (const LineSettings& other :
         {LineSettings{l.baudCode == 0 ? 1 : 0, l.parity},
          LineSettings{l.baudCode, l.parity == 0 ? 2 : 0}, LineSettings{kUnknownBaud, l.parity}}) {
        EXPECT_FALSE(model.handle(frame, other));
    }
    // From here the line settings are right and only the framing is wrong.
    const Framing other = framing() == Framing::Standard ? Framing::Modbus : Framing::Standard;
    EXPECT_FALSE(send(request(other, CommandForm::Read, address(), 0x80)));
    EXPECT_FALSE(send(request(other, CommandForm::Write, address(), 0x8B, Bytes{0, 100})));
    // Still the starting value, so the damping of 100 sent above was not applied.
    EXPECT_EQ(model.config().damping, 10);
}

TEST_P(DeviceModelTest, IgnoresMalformedAndUnknownRequests) {
    Bytes corrupt = request(framing(), CommandForm::Read, address(), 0x80);
    // Modbus only: a Standard read has no checksum to spoil, and a Standard write with a bad one
    // is answered with status 4 instead of silence.
    if (framing() == Framing::Modbus) {
        corrupt.back() ^= 0x01;  // CRC wrong
        EXPECT_FALSE(send(corrupt));
    }
    EXPECT_FALSE(send(CommandForm::Read, 0x7F));           // no such command
    EXPECT_FALSE(send(CommandForm::Read, 0x80, {0x01}));   // parameters a read has not
    EXPECT_FALSE(send(CommandForm::Write, 0x8B, {0x00}));  // one parameter short
    if (framing() == Framing::Standard) {
        EXPECT_FALSE(send(standardWriteRequest(address(), 0x80)));  // a read with a checksum
        EXPECT_FALSE(send(standardReadRequest(address(), 0x8B, Bytes{0, 100})));  // a write without
    }
    EXPECT_EQ(model.config().damping, 10);
}

TEST(DeviceModel, StandardWriteWithWrongChecksumIsAnsweredWithStatus4) {
    DeviceModel model{DeviceConfig{}};
    Bytes frame = standardWriteRequest(1, 0x8B, Bytes{0x00, 0x64});
    // XOR with a non-zero value changes the byte whatever it was, so the checksum is certain to be
    // wrong.
    frame.back() ^= 0x5A;
    const auto reply = model.handle(frame, kStandardLine);
    ASSERT_TRUE(reply);
    EXPECT_EQ(dataOf(reply->bytes, Framing::Standard, 1, 0x8B), Bytes{4});
    EXPECT_EQ(model.config().damping, 10);
    // The address is what counts first: a device reports a bad checksum only for frames meant for
    // it.
    frame[0] = 2;  // not addressed to it: no answer at all
    EXPECT_FALSE(model.handle(frame, kStandardLine));
}

TEST(DeviceModel, ReplyTextsArePaddedToSixCharacters) {
    DeviceConfig config;
    config.version = "1.2";
    config.productId = "TOOLONGID";
    DeviceModel model{config};
    const auto reply = model.handle(standardReadRequest(1, 0x8E), kStandardLine);
    ASSERT_TRUE(reply);
    const Bytes data = dataOf(reply->bytes, Framing::Standard, 1, 0x8E);
    // Four bytes of serial number, two texts of six and two more bytes. The ranges below need all
    // of them, hence the ASSERT.
    ASSERT_EQ(data.size(), 18U);
    EXPECT_EQ(std::string(data.begin() + 4, data.begin() + 10), "1.2   ");
    EXPECT_EQ(std::string(data.begin() + 10, data.begin() + 16), "TOOLON");
}

TEST(DeviceModel, EncodesNegativeAndRoundedValues) {
    DeviceConfig config;
    // The first angle is the smallest negative step, -1. The second is 12345.6 thousandths and
    // must round to 12346, 0x303A, where truncation would give 0x3039. The third is the lowest
    // 32-bit value, 0x80000000.
    config.angles = {-0.001, 12.3456, -2147483.648};
    config.temperature = -2.0;
    DeviceModel model{config};
    const auto reply = model.handle(standardReadRequest(1, 0x80), kStandardLine);
    ASSERT_TRUE(reply);
    EXPECT_EQ(dataOf(reply->bytes, Framing::Standard, 1, 0x80),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x30, 0x3A, 0x80, 0x00, 0x00, 0x00, 0xFF,
                     0x38}));
}

TEST(DeviceModel, LiveValuesDriftButStayNearWhereTheyWere) {
    DeviceModel model{DeviceConfig{}};
    const DeviceConfig start = model.config();
    model.advance(std::chrono::seconds(2));
    EXPECT_NE(model.config().angles, start.angles);
    double widest = 0;
    // 2000 steps of 250 ms cover 500 seconds of model time.
    for (int step = 0; step < 2000; ++step) {
        model.advance(milliseconds(250));
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Measured from the starting angles and not from the previous step, so a slow run in
            // one direction adds up and is caught by the upper bound.
            widest = std::max(widest, std::abs(model.config().angles[axis] - start.angles[axis]));
        }
        ASSERT_LT(std::abs(model.config().temperature - start.temperature), 1.0);
    }
    // The lower bound rules out values that barely move, the upper one values that wander off.
    EXPECT_GT(widest, 0.1);
    EXPECT_LT(widest, 2.0);
}

}  // namespace
}  // namespace q8sim
