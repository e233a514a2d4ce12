// The hostile line: each misdeed does what it says, the same seed repeats the same misdeeds, and
// a line that vanishes takes its port away and brings it back.
#include "sim/hostile_line.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Q8User.h"
#include "sim/frames.h"
#include "sim/integrity.h"
#include "sim_line.h"

namespace {

using namespace std::chrono_literals;
using q8sim::Framing;
using q8sim::HostileAct;
using q8sim::HostileOptions;
using q8sim::Hostility;

// A valid standard reply from address 1 with three data bytes, the raw material for the misdeeds.
std::vector<uint8_t> Reply() {
    const std::array<uint8_t, 3> data{0, 10, 0};
    return q8sim::buildReply(Framing::Standard, 1, 0x8A, data);
}

// At 100 percent with a single act allowed, nothing is left to chance, so one answer is enough to
// see the act.
Hostility Only(HostileAct act) {
    HostileOptions options;
    options.percent = 100;
    options.only = act;
    return Hostility(options);
}

TEST(Hostility, EachMisdeedDoesWhatItSays) {
    const std::vector<uint8_t> reply = Reply();
    // Each call builds a new Hostility, so no act can be affected by the one before it.
    const auto answer = [&](HostileAct act) { return Only(act).answer(reply, Framing::Standard); };

    EXPECT_LT(answer(HostileAct::Truncated).bytes.size(), reply.size());
    const auto overLong = answer(HostileAct::OverLong).bytes;
    EXPECT_GT(overLong.size(), reply.size());
    // The extra bytes come after the complete reply, which itself stays intact.
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), overLong.begin()));
    const auto wrong = answer(HostileAct::WrongAddress).bytes;
    ASSERT_EQ(wrong.size(), reply.size());
    EXPECT_NE(wrong[0], reply[0]);
    EXPECT_TRUE(q8sim::checksumValid(wrong));  // a good frame, only not from this device
    EXPECT_GE(answer(HostileAct::Burst).bytes.size(), reply.size() + 1024);
    // 150 ms is the dividing line: one act has to stay below it and the other has to go beyond it.
    EXPECT_LT(answer(HostileAct::DelayUnder).extraDelay, 150ms);
    EXPECT_GT(answer(HostileAct::DelayOver).extraDelay, 150ms);
    EXPECT_TRUE(answer(HostileAct::Silence).bytes.empty());
    EXPECT_TRUE(answer(HostileAct::Vanish).vanish);
    EXPECT_FALSE(answer(HostileAct::Garbage).bytes.empty());
}

// Both objects use default options and so the same seed. They are asked in step, because each
// answer depends on how many came before it.
TEST(Hostility, TheSameSeedRepeatsTheSameMisdeedsAndEveryOneIsCounted) {
    Hostility first{HostileOptions{}};
    Hostility second{HostileOptions{}};
    for (int i = 0; i < 2000; ++i) {
        const auto a = first.answer(Reply(), Framing::Modbus);
        const auto b = second.answer(Reply(), Framing::Modbus);
        // Stops at the first difference, as later answers would tell nothing new.
        ASSERT_EQ(a.bytes, b.bytes);
        ASSERT_EQ(a.extraDelay, b.extraDelay);
        ASSERT_EQ(a.vanish, b.vanish);
    }
    int total = 0;
    // The loop includes Pass, so a sum of 2000 shows that each answer was counted once, whether
    // spoilt or not.
    for (int act = 0; act < static_cast<int>(HostileAct::Count); ++act) {
        const int n = first.count(static_cast<HostileAct>(act));
        EXPECT_GT(n, 0) << q8sim::hostileActName(static_cast<HostileAct>(act));
        total += n;
    }
    EXPECT_EQ(total, 2000);
    EXPECT_EQ(first.faults(), total - first.count(HostileAct::Pass));
}

TEST(HostileLine, AVanishedLineTakesItsPortAwayAndBringsItBack) {
    // Declared before the simulator and therefore destroyed after it, so the directory object
    // outlives its user.
    q8sim::PortDir dir;
    q8sim::SimulatorOptions options;
    options.portDir = dir.path();
    options.hostile = HostileOptions{};
    options.hostile->percent = 100;
    options.hostile->only = HostileAct::Vanish;
    q8sim::Simulator sim(options, {q8sim::DeviceConfig{}});

    ASSERT_EQ(Q8_InitComm(1, 4), 0);
    double a = 0, b = 0, c = 0, t = 0;
    EXPECT_NE(Q8_GetAllAngles(1, 1, &a, &b, &c, &t), 0);  // the request makes the line vanish
    // Gives up the port opened on the vanished line before the loop tries to open number 1 again.
    Q8_CloseComm(1);
    // Back within a few seconds under the same name, and serving again.
    bool back = false;
    // Up to 100 tries 50 ms apart, about five seconds, ending at the first success.
    for (int i = 0; i < 100 && !back; ++i) {
        std::this_thread::sleep_for(50ms);
        // The path is checked first, so opening is tried only once the name is back.
        back = std::filesystem::exists(sim.portPath()) && Q8_InitComm(1, 4) == 0;
    }
    ASSERT_TRUE(back);
    Q8_CloseComm(1);
    EXPECT_NE(sim.hostileSummary().find("vanish 1"), std::string::npos) << sim.hostileSummary();
}

}  // namespace
