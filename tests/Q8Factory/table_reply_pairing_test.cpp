// A table reply carries no table index, so only the link keeps each table with its request: a
// table reply sent twice, or one that came after its read gave up, must not be taken for the
// next table.
#include <array>
#include <cstddef>

#include "calibrated_device.h"
#include "factory_line.h"

namespace q8factorytest {
namespace {

using q8sim::Fault;
using q8sim::FaultKind;

constexpr uint8_t kAddress = 12;
constexpr std::size_t kTableIndices = 3;  // both indices run 0..2: nine tables
using Table = std::array<int32_t, Q8_TABLE_ENTRIES>;

class TableReplyPairing : public FactoryLine {
  protected:
    void SetUp() override { Start(q8::test::CalibratedDevice(kAddress, 0, kBaud115200, 0)); }

    Table DeviceTable(std::size_t index1, std::size_t index2) {
        // A copy of the device: the table must outlive this statement.
        const q8sim::DeviceConfig device = Sim().device(0);
        const auto& held =
            device.factory.calibrationTables[q8sim::calibrationTableSlot(index1, index2)];
        Table table{};
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = held[i];
        return table;
    }
    Table ReadTable(std::size_t index1, std::size_t index2) {
        Table table{};
        EXPECT_EQ(Q8_GetTable(kPort, kAddress, static_cast<uint8_t>(index1),
                              static_cast<uint8_t>(index2), table.data()),
                  0);
        return table;
    }
    // The fault strikes only the request the device takes `later` requests after the next.
    void StrikeNext(const Fault& fault, std::size_t later = 0) {
        Sim().injectFaultAt(Sim().requestsTaken() + 1 + later, fault);
    }
    bool Struck(std::size_t request) {
        for (const q8sim::TakenRequest& taken : Sim().takenRequests())
            if (taken.index == request) return taken.struck;
        return false;
    }
};

TEST_F(TableReplyPairing, EveryTableIsItsOwnWhenRepliesComeTwiceOrThreeTimes) {
    // The first table's reply twice, the fifth's three times.
    Fault twice{FaultKind::RepeatedReply};
    twice.copies = 2;
    Fault thrice{FaultKind::RepeatedReply};
    thrice.copies = 3;
    StrikeNext(twice);
    StrikeNext(thrice, 4);
    for (std::size_t index1 = 0; index1 < kTableIndices; ++index1) {
        for (std::size_t index2 = 0; index2 < kTableIndices; ++index2) {
            SCOPED_TRACE(testing::Message() << index1 << "," << index2);
            EXPECT_EQ(ReadTable(index1, index2), DeviceTable(index1, index2));
        }
    }
    EXPECT_TRUE(Struck(1));
    EXPECT_TRUE(Struck(5));
    EXPECT_EQ(Sim().requestsTaken(), kTableIndices * kTableIndices);  // no retry needed
}

TEST_F(TableReplyPairing, ATableReplyPastTheTimeOutIsNotTheNextTable) {
    // The first read gives up after 3000 ms + 4 ms a byte; its reply comes 200 ms after that,
    // while the retry has been answered. The next table's answer takes 400 ms (within its
    // time-out), so the late reply, were it still on its way when that request went out, would
    // come first.
    constexpr uint32_t kTableReadTimeoutMs = 3000 + 4 * (3 + 2 * Q8_TABLE_ENTRIES + 1);
    Fault late{FaultKind::DelayedReply};
    late.delay = Millis(kTableReadTimeoutMs + 200);
    Fault slow{FaultKind::DelayedReply};
    slow.delay = Millis(400);
    StrikeNext(late);
    StrikeNext(slow, 2);

    EXPECT_EQ(ReadTable(0, 1), DeviceTable(0, 1));
    EXPECT_EQ(ReadTable(2, 2), DeviceTable(2, 2));
    EXPECT_TRUE(Struck(1));
    EXPECT_TRUE(Struck(3));
    EXPECT_EQ(Sim().requestsTaken(), 3U);
}

}  // namespace
}  // namespace q8factorytest
