/*
 * Cuts a raw byte stream into request frames and checks the pieces, however the bytes were split
 * on arrival. Each test feeds bytes with the line settings and a time, then looks at the frames
 * handed back. Bytes of an unfinished frame stay in the splitter between feeds, so the order of
 * calls matters. They come out marked incomplete when the settings change or the idle gap runs
 * out.
 */
#include "sim/frame_splitter.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/frames.h"

namespace q8sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

constexpr LineSettings k9600{4, kParityNone};
constexpr LineSettings k19200Even{3, kParityEven};

TEST(FrameSplitter, CutsBackToBackFramesOfBothFramings) {
    FrameSplitter splitter;
    const Clock::time_point t0 = Clock::now();
    Bytes stream = standardReadRequest(5, 0x80);
    const Bytes write = standardWriteRequest(1, 0xB0, {0x12, 0x34, 0x56, 0x78});
    const Bytes modbus = modbusRequest(5, 0x80);
    stream.insert(stream.end(), write.begin(), write.end());
    stream.insert(stream.end(), modbus.begin(), modbus.end());
    stream.insert(stream.end(), write.begin(), write.begin() + 3);  // a frame still arriving

    const auto frames = splitter.feed(stream, k9600, t0);
    ASSERT_EQ(frames.size(), 3U);
    EXPECT_EQ(frames[0].bytes, standardReadRequest(5, 0x80));
    EXPECT_EQ(frames[1].bytes, write);
    EXPECT_EQ(frames[2].bytes, modbus);
    for (const LineFrame& f : frames) {
        EXPECT_TRUE(f.complete);
        EXPECT_EQ(f.settings, k9600);
    }
    // The write is eight bytes long. Three were held back from the first feed, and these five
    // complete it.
    const auto rest =
        splitter.feed(Bytes(write.begin() + 3, write.end()), k9600, t0 + milliseconds(1));
    ASSERT_EQ(rest.size(), 1U);
    EXPECT_EQ(rest[0].bytes, write);
    // With no bytes held there is nothing to give up, so no deadline is set.
    EXPECT_FALSE(splitter.deadline());
}

TEST(FrameSplitter, ByteByByteArrivalMakesOneFrame) {
    FrameSplitter splitter;
    const Bytes frame = modbusRequest(17, 0x8B, Bytes{0x00, 0x64});
    std::vector<LineFrame> out;
    for (uint8_t b : frame) {
        for (LineFrame& f : splitter.feed(Bytes{b}, k19200Even, Clock::now())) out.push_back(f);
    }
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].bytes, frame);
}

TEST(FrameSplitter, GivesUpPartialFramesAfterTheIdleGap) {
    FrameSplitter splitter(milliseconds(50));
    const Clock::time_point t0 = Clock::now();
    // The count byte 0x04 promises six bytes in all, so three are not yet a frame.
    EXPECT_TRUE(splitter.feed(Bytes{0x05, 0x04, 0x8B}, k9600, t0).empty());
    ASSERT_TRUE(splitter.deadline());
    EXPECT_EQ(*splitter.deadline(), t0 + milliseconds(50));
    // The gap counts as over at exactly 50 ms, not one step before.
    EXPECT_FALSE(splitter.expire(t0 + milliseconds(49)));
    const auto partial = splitter.expire(t0 + milliseconds(50));
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->complete);
    EXPECT_EQ(partial->bytes, (Bytes{0x05, 0x04, 0x8B}));
    // The next request starts clean.
    const auto next = splitter.feed(standardReadRequest(5, 0x80), k9600, t0 + milliseconds(60));
    ASSERT_EQ(next.size(), 1U);
    EXPECT_TRUE(next[0].complete);
}

TEST(FrameSplitter, NoiseAndSettingsChangesCutIncompleteFrames) {
    FrameSplitter splitter;
    // A count byte of 0 cannot begin a frame, so the bytes come out at once without waiting for
    // the gap.
    const auto noise = splitter.feed(Bytes{0x05, 0x00, 0x80}, k9600, Clock::now());
    ASSERT_EQ(noise.size(), 1U);
    EXPECT_FALSE(noise[0].complete);

    EXPECT_TRUE(splitter.feed(Bytes{0x05, 0x04}, k9600, Clock::now()).empty());
    // Without the cut, the two old bytes would claim a six-byte frame and swallow this three-byte
    // request while waiting for a sixth.
    const auto cut = splitter.feed(standardReadRequest(5, 0x80), k19200Even, Clock::now());
    ASSERT_EQ(cut.size(), 2U);
    EXPECT_FALSE(cut[0].complete);
    EXPECT_EQ(cut[0].settings, k9600);
    EXPECT_TRUE(cut[1].complete);
    EXPECT_EQ(cut[1].settings, k19200Even);
}

}  // namespace
}  // namespace q8sim
