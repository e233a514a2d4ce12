// Checksum and CRC-16/MODBUS through the exported functions, on the worked values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Q8User.h"

namespace {

TEST(CheckSum, WritesTwosComplementOfTheSum) {
    struct Case {
        std::vector<uint8_t> frame;
        uint8_t expected;
    };
    const Case cases[] = {
        {{0x01, 0x01, 0x80}, 0x7E},
        {{}, 0x00},
        {{0x00, 0x00}, 0x00},
        {{0x03, 0x04, 0x8B, 0x00, 0x64}, 0x0A},
        {{0xFF, 0x01}, 0x00},  // sum wraps to 0: the check byte is 0, not 256
        {{0xFF}, 0x01},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer = c.frame;
        buffer.push_back(0xA5);  // overwritten
        buffer.push_back(0x5A);  // must stay
        UpdateCheckSum(buffer.data(), static_cast<uint32_t>(c.frame.size()));
        EXPECT_EQ(buffer[c.frame.size()], c.expected) << "frame of " << c.frame.size();
        EXPECT_EQ(buffer[c.frame.size() + 1], 0x5A);
        EXPECT_EQ(IsCheckSumValid(buffer.data(), static_cast<uint32_t>(c.frame.size())), 1);
    }
}

TEST(CheckSum, ValidityCountsTheIndexInclusive) {
    const uint8_t frame[] = {0x01, 0x01, 0x80, 0x7E, 0x33};
    EXPECT_EQ(IsCheckSumValid(frame, 3), 1);
    EXPECT_EQ(IsCheckSumValid(frame, 2), 0);
    EXPECT_EQ(IsCheckSumValid(frame, 4), 0);

    const uint8_t zero[] = {0x00, 0x00, 0x00, 0x00};
    const uint8_t one[] = {0x01};
    EXPECT_EQ(IsCheckSumValid(zero, 0), 1);
    EXPECT_EQ(IsCheckSumValid(zero, 3), 1);  // zero bytes of any length are a valid frame
    EXPECT_EQ(IsCheckSumValid(one, 0), 0);

    uint8_t corrupted[] = {0x05, 0x04, 0x86, 0x00, 0x00};
    UpdateCheckSum(corrupted, 4);
    corrupted[2] ^= 0x10;
    EXPECT_EQ(IsCheckSumValid(corrupted, 4), 0);
}

TEST(Crc, KnownAnswersLowByteFirst) {
    struct Case {
        std::vector<uint8_t> message;
        uint8_t first;
        uint8_t second;
    };
    const Case cases[] = {
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x37, 0x4B},
        {{}, 0xFF, 0xFF},
        {{0x05, 0x6E, 0x03, 0x80}, 0x60, 0x65},              // all-angles read to address 5
        {{0x03, 0x6E, 0x05, 0x8B, 0x00, 0x64}, 0x98, 0xEC},  // damping write of 100
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer = c.message;
        buffer.insert(buffer.end(), {0, 0, 0x5A});
        const auto length = static_cast<uint32_t>(c.message.size());
        UpdateCRC(buffer.data(), length);
        EXPECT_EQ(buffer[length], c.first);
        EXPECT_EQ(buffer[length + 1], c.second);
        EXPECT_EQ(buffer[length + 2], 0x5A);
        EXPECT_EQ(IsCRCValid(buffer.data(), length), 1);
    }
}

TEST(Crc, RejectsSwappedOrCorruptedCheckBytes) {
    uint8_t frame[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x4B, 0x37};
    EXPECT_EQ(IsCRCValid(frame, 9), 0);  // swapped
    std::swap(frame[9], frame[10]);
    EXPECT_EQ(IsCRCValid(frame, 9), 1);
    frame[4] ^= 0x01;
    EXPECT_EQ(IsCRCValid(frame, 9), 0);

    // Equal CRC bytes survive a swap: the message 0x00 0x00 ... whose CRC has equal halves is
    // rare, so build one by search and check that swapping changes nothing.
    for (unsigned value = 0; value < 0x10000; ++value) {
        uint8_t message[4] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        UpdateCRC(message, 2);
        if (message[2] != message[3]) continue;
        std::swap(message[2], message[3]);
        EXPECT_EQ(IsCRCValid(message, 2), 1);
        return;
    }
    FAIL() << "no two-byte message with equal CRC halves";
}

TEST(Integrity, NullBuffersAreRefusedQuietly) {
    UpdateCheckSum(nullptr, 3);
    UpdateCRC(nullptr, 3);
    EXPECT_EQ(IsCheckSumValid(nullptr, 0), 0);
    EXPECT_EQ(IsCRCValid(nullptr, 0), 0);
}

}  // namespace
