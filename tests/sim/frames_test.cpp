/*
 * Pins the byte layout of requests and replies in both framings against fixed examples. Requests
 * are built, parsed back into address, command and body, and refused when malformed; replies are
 * built from their data. The last test covers the rule for finding a frame's length from its first
 * bytes, which cutting a stream relies on.
 */
#include "sim/frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace q8sim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Frames, RequestsMatchTheWorkedExamples) {
    EXPECT_EQ(standardReadRequest(5, 0x80), (Bytes{0x05, 0x01, 0x80}));
    EXPECT_EQ(modbusRequest(5, 0x80), (Bytes{0x05, 0x6E, 0x03, 0x80, 0x60, 0x65}));
    const Bytes damping100{0x00, 0x64};
    // The count byte covers what follows it: command, two data bytes and checksum make 4. The
    // first five bytes add up to 0xF6, and 0x0A brings the sum to 0x100.
    EXPECT_EQ(standardWriteRequest(3, 0x8B, damping100),
              (Bytes{0x03, 0x04, 0x8B, 0x00, 0x64, 0x0A}));
    EXPECT_EQ(modbusRequest(3, 0x8B, damping100),
              (Bytes{0x03, 0x6E, 0x05, 0x8B, 0x00, 0x64, 0x98, 0xEC}));
}

TEST(Frames, ParsesBothFramingsAndRejectsMalformedOnes) {
    const auto standard =
        parseRequest(Bytes{0x03, 0x04, 0x8B, 0x00, 0x64, 0x0A}, Framing::Standard);
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->address, 3);
    EXPECT_EQ(standard->command, 0x8B);
    EXPECT_EQ(standard->body, (Bytes{0x00, 0x64, 0x0A}));  // the checksum stays in the body

    const auto modbus =
        parseRequest(Bytes{0x03, 0x6E, 0x05, 0x8B, 0x00, 0x64, 0x98, 0xEC}, Framing::Modbus);
    ASSERT_TRUE(modbus);
    EXPECT_EQ(modbus->body, (Bytes{0x00, 0x64}));

    // The count promises two bytes after it, but only the command is there.
    EXPECT_FALSE(parseRequest(Bytes{0x05, 0x02, 0x80}, Framing::Standard));  // length byte too big
    EXPECT_FALSE(parseRequest(Bytes{0x05, 0x01}, Framing::Standard));
    EXPECT_FALSE(
        parseRequest(Bytes{0x05, 0x6E, 0x03, 0x80, 0x65, 0x60}, Framing::Modbus));  // CRC swapped
    EXPECT_FALSE(parseRequest(Bytes{0x05, 0x6F, 0x03, 0x80, 0x60, 0x65}, Framing::Modbus));
    EXPECT_FALSE(parseRequest(Bytes{0x05, 0x6E, 0x04, 0x80, 0x60, 0x65}, Framing::Modbus));
}

TEST(Frames, RepliesCarryCountEchoAndCheck) {
    const Bytes status{0x00};
    EXPECT_EQ(buildReply(Framing::Standard, 3, 0x8B, status),
              (Bytes{0x03, 0x03, 0x8B, 0x00, 0x6F}));
    EXPECT_EQ(buildReply(Framing::Modbus, 3, 0x8B, status),
              (Bytes{0x03, 0x6E, 0x04, 0x8B, 0x00, 0x5B, 0xD9}));
}

TEST(Frames, StreamLengthsComeFromTheCountByte) {
    struct Case {
        Bytes prefix;
        std::optional<std::size_t> length;
    };
    // A length of 0 means that more bytes are needed to decide, and nullopt that no frame can
    // start like this. A plain count adds 2: 0x4E is 78, so 80 bytes. After 0x6E the third byte is
    // the count and adds 3; a count of 2 has no room for command and CRC.
    const std::vector<Case> cases{
        {{}, 0},
        {{0x05}, 0},
        {{0x05, 0x01}, 3},
        {{0x03, 0x04, 0x8B}, 6},
        {{0x05, 0x6E}, 0},
        {{0x05, 0x6E, 0x03}, 6},
        {{0x01, 0x4E}, 80},  // the calibration table write, longest request
        {{0x05, 0x00}, std::nullopt},
        {{0x05, 0xFF}, std::nullopt},
        {{0x05, 0x6E, 0x02}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameLengthAt(c.prefix), c.length) << ::testing::PrintToString(c.prefix);
    }
}

}  // namespace
}  // namespace q8sim
