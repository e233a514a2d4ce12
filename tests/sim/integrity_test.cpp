/*
 * Checks the two integrity codes, the one-byte checksum and the two-byte Modbus CRC, by appending
 * each to known bytes, validating the result and then damaging it.
 */
#include "sim/integrity.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace q8sim {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Integrity, ChecksumMakesTheFrameSumToZero) {
    // These bytes add up to 0x82, so 0x7E completes 0x100, whose low byte is zero.
    std::vector<uint8_t> frame{0x01, 0x01, 0x80};
    appendChecksum(frame);
    EXPECT_EQ(frame, (std::vector<uint8_t>{0x01, 0x01, 0x80, 0x7E}));
    EXPECT_TRUE(checksumValid(frame));
    frame[1] ^= 0x10;
    EXPECT_FALSE(checksumValid(frame));
    EXPECT_EQ(checksumOf({}), 0x00);  // nothing to sum: 0, not 256
    const std::vector<uint8_t> sumsTo256{0x80, 0x80};
    EXPECT_EQ(checksumOf(sumsTo256), 0x00);
}

TEST(Integrity, CrcMatchesTheModbusCheckValueLowByteFirst) {
    std::vector<uint8_t> text = bytesOf("123456789");
    EXPECT_EQ(crc16Modbus(text), 0x4B37);
    appendCrc(text);
    EXPECT_EQ(text[9], 0x37);
    EXPECT_EQ(text[10], 0x4B);
    EXPECT_TRUE(crcValid(text));
    std::swap(text[9], text[10]);
    EXPECT_FALSE(crcValid(text));
    // With no input the CRC keeps its starting value.
    EXPECT_EQ(crc16Modbus({}), 0xFFFF);
    // One byte is too short to hold a CRC and must be refused.
    EXPECT_FALSE(crcValid(std::vector<uint8_t>{0xFF}));
}

}  // namespace
}  // namespace q8sim
