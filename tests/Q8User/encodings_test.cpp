// Value encodings through the exported functions, on the worked values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Q8User.h"

namespace {

using Bytes4 = std::array<uint8_t, 4>;
using Bytes2 = std::array<uint8_t, 2>;

// Pins down the exact bytes the encoders produce and the exact doubles the decoders return.
// Angles, gains and offsets are scaled, cut toward zero and stored as signed big-endian integers
// that saturate at the ends of their width; decoding divides by the scale. The functions are
// called one by one with fixed values, and a round trip ties the angle pair together. Null
// pointers are covered last.
TEST(AngleEncoding, TruncatesAfterTheFactorSlightlyAboveAThousand) {
    struct Case {
        double value;
        Bytes4 wire;
    };
    const Case cases[] = {
        {12.345, {0x00, 0x00, 0x30, 0x39}}, {-0.001, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0.0004, {0x00, 0x00, 0x00, 0x00}}, {-0.0004, {0x00, 0x00, 0x00, 0x00}},
        {1.001, {0x00, 0x00, 0x03, 0xE9}},   // 1000 * 1.001 lands below 1001 in double
        {-1.001, {0xFF, 0xFF, 0xFC, 0x17}},  // symmetric
        {0.0, {0x00, 0x00, 0x00, 0x00}},    {2147482.0, {0x7F, 0xFF, 0xFD, 0xC1}},
    };
    for (const Case& c : cases) {
        // Filled with a non-zero pattern, so that an expected 0x00 proves the encoder wrote the
        // byte.
        Bytes4 wire{0xAA, 0xAA, 0xAA, 0xAA};
        EncodeAngle(c.value, wire.data());
        EXPECT_EQ(wire, c.wire) << c.value;
    }
}

TEST(AngleEncoding, OutOfRangeValuesStayDefined) {
    // Beyond the 32-bit range the result is open, but it must be a saturated value, not UB.
    Bytes4 wire{};
    EncodeAngle(1e12, wire.data());
    EXPECT_EQ(wire, (Bytes4{0x7F, 0xFF, 0xFF, 0xFF}));
    EncodeAngle(-1e12, wire.data());
    EXPECT_EQ(wire, (Bytes4{0x80, 0x00, 0x00, 0x00}));
    // Times exactly 1000 this would be 2147483647 and just fit; the slightly larger factor adds
    // about 1073, so it saturates.
    EncodeAngle(2147483.647, wire.data());  // the factor lifts it past the top
    EXPECT_EQ(wire, (Bytes4{0x7F, 0xFF, 0xFF, 0xFF}));
    // NaN has no integer value, and converting it directly would be undefined; the encoder must
    // give 0.
    EncodeAngle(std::numeric_limits<double>::quiet_NaN(), wire.data());
    EXPECT_EQ(wire, (Bytes4{0, 0, 0, 0}));
}

TEST(Decoding, SignedBigEndianDividedByTheScale) {
    const Bytes4 angle1001{0x00, 0x00, 0x03, 0xE9};
    const Bytes4 angleMin{0x80, 0x00, 0x00, 0x00};
    // 0xFF38 is -200 and 0x09C4 is 2500; temperatures are in hundredths, giving -2.0 and 25.0.
    const Bytes2 tempMinus2{0xFF, 0x38};
    const Bytes2 temp25{0x09, 0xC4};
    // 0x00018F9C is 102300, the count for an acceleration of 1.0; the next constant is its
    // negative.
    const Bytes4 accelOne{0x00, 0x01, 0x8F, 0x9C};
    const Bytes4 accelMinusOne{0xFF, 0xFE, 0x70, 0x64};
    // Exact equality: division gives the nearest double, as the literal does.
    EXPECT_EQ(DecodeAngle(angle1001.data()), 1.001);
    EXPECT_EQ(DecodeAngle(angleMin.data()), -2147483.648);
    EXPECT_EQ(DecodeTemperature(tempMinus2.data()), -2.0);
    EXPECT_EQ(DecodeTemperature(temp25.data()), 25.0);
    EXPECT_EQ(DecodeAcceleration(accelOne.data()), 1.0);
    EXPECT_EQ(DecodeAcceleration(accelMinusOne.data()), -1.0);
}

TEST(Decoding, AngleRoundTripsThroughTheWire) {
    // Exact equality holds because these values have at most three decimals. A finer one would be
    // cut: 0.0004 encodes as 0.
    for (double value : {0.001, -0.001, 1.234, -2.5, 45.0, 179.999, -179.999, 12.345}) {
        Bytes4 wire{};
        EncodeAngle(value, wire.data());
        EXPECT_EQ(DecodeAngle(wire.data()), value);
    }
}

TEST(GainAndOffset, TruncateAfterScalingBy1023AndSaturateAtSixteenBits) {
    struct Case {
        double value;
        Bytes2 wire;
    };
    // 32.0 * 1023 = 32736 (0x7FE0) still fits. 40.0 gives 40920, which would wrap to -24616, so it
    // must stop at 32767. -32.04 gives about -32777, just below -32768.
    const Case cases[] = {
        {1.0, {0x03, 0xFF}},
        {-1.0, {0xFC, 0x01}},
        {0.0005, {0x00, 0x00}},
        {32.0, {0x7F, 0xE0}},
        // Beyond the 16-bit range the value saturates instead of wrapping into the other sign.
        {40.0, {0x7F, 0xFF}},
        {-40.0, {0x80, 0x00}},
        {-32.04, {0x80, 0x00}},
        {1e12, {0x7F, 0xFF}},
        {-1e12, {0x80, 0x00}},
    };
    for (const Case& c : cases) {
        Bytes2 gain{0xAA, 0xAA};
        Bytes2 offset{0xAA, 0xAA};
        EncodeAccelerationGain(c.value, gain.data());
        EncodeAccelerationOffset(c.value, offset.data());
        EXPECT_EQ(gain, c.wire) << c.value;
        EXPECT_EQ(offset, c.wire) << c.value;
    }
    const Bytes2 one{0x03, 0xFF};
    const Bytes2 minusOne{0xFC, 0x01};
    EXPECT_EQ(DecodeAccelerationGain(one.data()), 1.0);
    EXPECT_EQ(DecodeAccelerationOffset(one.data()), 1.0);
    EXPECT_EQ(DecodeAccelerationGain(minusOne.data()), -1.0);
    Bytes2 big{};
    EncodeAccelerationGain(40.0, big.data());
    EXPECT_EQ(DecodeAccelerationGain(big.data()), 32767 / 1023.0);  // the largest, same sign
}

TEST(UnsignedLong, BigEndianAllThirtyTwoBits) {
    // The top bit is set, so a signed decode would give -2 instead.
    const Bytes4 big{0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(DecodeUnsignedLong(big.data()), 4294967294U);
    Bytes4 wire{};
    EncodeUnsignedLong(0x12345678U, wire.data());
    EXPECT_EQ(wire, (Bytes4{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(DecodeUnsignedLong(wire.data()), 0x12345678U);
}

// For the encoders the check is simply that the call returns; the decoders must answer 0.
TEST(Encodings, NullPointersAreHarmless) {
    EncodeAngle(1.0, nullptr);
    EncodeAccelerationGain(1.0, nullptr);
    EncodeAccelerationOffset(1.0, nullptr);
    EncodeUnsignedLong(1, nullptr);
    EXPECT_EQ(DecodeAngle(nullptr), 0.0);
    EXPECT_EQ(DecodeTemperature(nullptr), 0.0);
    EXPECT_EQ(DecodeAcceleration(nullptr), 0.0);
    EXPECT_EQ(DecodeAccelerationGain(nullptr), 0.0);
    EXPECT_EQ(DecodeAccelerationOffset(nullptr), 0.0);
    EXPECT_EQ(DecodeUnsignedLong(nullptr), 0U);
}

}  // namespace
