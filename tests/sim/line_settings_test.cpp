// How the host's speed and parity are recognised from the master side of a pty.
#include "sim/line_settings.h"

#include <gtest/gtest.h>
#include <termios.h>

#include "sim/pty.h"

namespace q8sim {
namespace {

// What a host's serial layer does to its port for a baud code and parity.
void hostSettings(termios& t, speed_t speed, int parity) {
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR | CSIZE);
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    switch (parity) {
        case kParityOdd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case kParityEven:
            t.c_cflag |= PARENB;
            break;
        case kParityMark:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case kParitySpace:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (parity != kParityNone) t.c_iflag |= INPCK;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

constexpr std::array<speed_t, 5> kSpeeds{B115200, B57600, B38400, B19200, B9600};

TEST(LineSettings, CodesAndRates) {
    EXPECT_EQ(bitsPerSecond(0), 115200);
    EXPECT_EQ(bitsPerSecond(4), 9600);
    EXPECT_FALSE(bitsPerSecond(5));
    EXPECT_FALSE(bitsPerSecond(-1));
    EXPECT_EQ(baudCodeOfRate(38400), 2);
    EXPECT_FALSE(baudCodeOfRate(4800));
}

// The pty drops PARENB on its way to the master side: parity must come from INPCK and the rest.
TEST(LineSettings, MasterSideOfARealPtyShowsTheHostsSettings) {
    Pty pty = openPty();
    for (int code = 0; code < 5; ++code) {
        for (int parity = kParityNone; parity <= kParitySpace; ++parity) {
            termios t{};
            ASSERT_EQ(tcgetattr(pty.slaveHold.get(), &t), 0);
            hostSettings(t, kSpeeds[static_cast<std::size_t>(code)], parity);
            ASSERT_EQ(tcsetattr(pty.slaveHold.get(), TCSANOW, &t), 0);
            EXPECT_EQ(readHostSettings(pty.master.get()), (LineSettings{code, parity}))
                << "code " << code << " parity " << parity;
        }
    }
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slaveHold.get(), &t), 0);
    hostSettings(t, B4800, kParityNone);
    ASSERT_EQ(tcsetattr(pty.slaveHold.get(), TCSANOW, &t), 0);
    EXPECT_EQ(readHostSettings(pty.master.get()).baudCode, kUnknownBaud);
}

}  // namespace
}  // namespace q8sim
