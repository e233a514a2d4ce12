// The port table and serial link through the exported functions, on a real pty per port.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include <array>
#include <thread>

#include "Q8User.h"
#include "pty_device.h"

namespace {

using q8test::Millis;
using q8test::PtyDevice;
using q8test::TempPortDir;
using q8test::TimeOf;

// SetUp links only kPort. kOtherPort has no entry until a test links it, so opening it before then
// ends in Q8_STATUS_OPEN_FAILED.
constexpr uint8_t kPort = 7;
constexpr uint8_t kOtherPort = 8;

// Gives each test its own folder of port entries with one pty linked under kPort. The port is left
// closed: a test opens it with the rate, framing and parity it needs. What the library remembers
// is not fresh, because its port table lives as long as the process.
class PortLink : public ::testing::Test {
  protected:
    void SetUp() override { ports_.Link(kPort, device_.slave()); }
    // 255 closes all ports and is accepted even when none is open, so it suits tests that closed
    // theirs already. It also runs after a failed ASSERT, so an open handle does not leak into the
    // next test. The fixture's members are destroyed only afterwards, so the pty outlives the
    // handle on it.
    void TearDown() override { Q8_CloseComm(255); }

    TempPortDir ports_;
    PtyDevice device_;
};

// Every operation that takes a port refuses number 0 (also 256, whose low byte is 0) and a
// closed port without touching anything.
TEST_F(PortLink, InvalidAndClosedPortsAreRefused) {
    // The cast turns 256 into 0, so the body runs twice with the invalid number and once with
    // kOtherPort, which is valid but closed.
    for (const uint8_t port : {uint8_t{0}, static_cast<uint8_t>(256), kOtherPort}) {
        const Q8StatusCode expected = port == 0 ? Q8_STATUS_INVALID_PORT : Q8_STATUS_PORT_NOT_OPEN;
        SCOPED_TRACE(static_cast<int>(port));
        // Opening is tried for number 0 only: on kOtherPort these calls would go on to look for a
        // device and fail with another code than the expected "not open".
        if (port == 0) {
            EXPECT_EQ(Q8_InitComm(port, 4), expected);
            EXPECT_EQ(Q8_InitCommSettingProtocol(port, 1, 4), expected);
            EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(port, 1, 4, 2), expected);
            EXPECT_EQ(Q8_InitComm(port, 9), expected);  // port checked before the rate
        }
        EXPECT_EQ(Q8_CloseComm(port), expected);
        EXPECT_EQ(Q8_SetTimeout(port, 150), expected);
        EXPECT_EQ(Purge(port), expected);
        EXPECT_EQ(Q8_WaitOnCom(port, 0, 10), expected);
        // This call has no status to return, so a refused port reads as 0. For kOtherPort that
        // also relies on no earlier test having recorded another framing, since the value outlives
        // a close.
        EXPECT_EQ(Q8_GetProtocol(port), 0);

        const uint8_t request[] = {1, 1, 0x80};
        std::array<uint8_t, 32> reply{};
        uint32_t replyLength = 18;
        EXPECT_EQ(Q8_Send(port, 3, request, &replyLength, reply.data()), expected);
        // The length goes in as the capacity and comes out as the count received. A refused port
        // leaves the 18 alone, whereas a transaction that ran without an answer sets it to 0.
        EXPECT_EQ(replyLength, 18U);
        uint32_t count = 7;
        EXPECT_EQ(Q8_Read(port, &count, reply.data()), expected);
        EXPECT_EQ(count, 7U);

        // An angle preset to an unlikely value shows that the output is not written on refusal; a
        // preset of 0 could hide a stray write.
        double angle = -99.0;
        EXPECT_EQ(Q8_GetAngle(port, 1, 0, &angle), expected);
        EXPECT_EQ(angle, -99.0);
        EXPECT_EQ(Q8_SetDamping(port, 1, 10), expected);
        EXPECT_EQ(Q8_SetBaudRate(port, 1, 0), expected);
        EXPECT_EQ(Q8_SetProtocol(port, 1, 1), expected);
        EXPECT_EQ(Q8_SetParity(port, 1, 2), expected);
        uint8_t addresses[4], types[4];
        uint32_t serials[4];
        uint8_t capacity = 4;
        EXPECT_EQ(Q8_PingAddress(port, 0x7E, addresses, types, serials, &capacity), expected);
        EXPECT_EQ(capacity, 4);
    }
    EXPECT_EQ(device_.ReadSent(10).size(), 0U);
}

TEST_F(PortLink, OpenFailsWithoutADeviceAndOnBadRateCodes) {
    EXPECT_EQ(Q8_InitComm(kOtherPort, 4), Q8_STATUS_OPEN_FAILED);  // no COM8 entry
    ports_.Link(kOtherPort, ports_.path() / "gone");               // dangling entry
    EXPECT_EQ(Q8_InitComm(kOtherPort, 4), Q8_STATUS_OPEN_FAILED);
    ports_.Link(kOtherPort, "/dev/null");  // not a serial device
    EXPECT_EQ(Q8_InitComm(kOtherPort, 4), Q8_STATUS_OPEN_FAILED);
    // COM8 still points to /dev/null here, which gave Q8_STATUS_OPEN_FAILED with code 4. The
    // different answer shows that the rate code is checked before the device is opened. -1 and 5
    // lie just outside the valid codes 0 to 4.
    EXPECT_EQ(Q8_InitComm(kOtherPort, -1), Q8_STATUS_BAD_PARAMETER);
    EXPECT_EQ(Q8_InitComm(kOtherPort, 5), Q8_STATUS_BAD_PARAMETER);

    // A bad code still closes the port that was open under that number.
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    EXPECT_EQ(Q8_InitComm(kPort, 5), Q8_STATUS_BAD_PARAMETER);
    // Q8_SetTimeout serves as the probe for an open port in these tests: it gives OK on a live
    // handle and Q8_STATUS_PORT_NOT_OPEN without one.
    EXPECT_EQ(Q8_SetTimeout(kPort, 150), Q8_STATUS_PORT_NOT_OPEN);
}

TEST_F(PortLink, OpenSetsRawEightBitLineWithTheParity) {
    struct Case {
        int32_t baudCode;
        uint8_t parity;
        speed_t speed;
        tcflag_t parityBits;  // PARODD | CMSPAR as the kernel keeps them on a pty
    };
    // Each row pairs a rate code with the parity of the same number, so five opens cover the codes
    // 0 (115200) to 4 (9600) and the parities 0 to 4.
    const Case cases[] = {
        {0, 0, B115200, 0},    {1, 1, B57600, PARODD},
        {2, 2, B38400, 0},     {3, 3, B19200, PARODD | CMSPAR},
        {4, 4, B9600, CMSPAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.parity));
        // The port is not closed between rows, so from the second row on this also re-opens a
        // number that is in use.
        ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kPort, 0, c.baudCode, c.parity),
                  Q8_STATUS_OK);
        const termios line = device_.Settings();
        EXPECT_EQ(cfgetospeed(&line), c.speed);
        EXPECT_EQ(cfgetispeed(&line), c.speed);
        EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(line.c_cflag & CSTOPB, 0U);
        // Parity 2 sets neither bit, so here it looks the same as parity 0. The INPCK check below
        // is what tells the two apart.
        EXPECT_EQ(line.c_cflag & (PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((line.c_iflag & INPCK) != 0, c.parity != 0);  // parity checked iff present
        EXPECT_NE(line.c_cflag & CLOCAL, 0U);
        // Frames are binary, so the line must not interpret them. With ISTRIP a byte 0x8B would
        // arrive as 0x0B, with ICRNL 0x0D would become 0x0A, and with IXON 0x11 and 0x13 would be
        // taken as flow control.
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0U);
        EXPECT_EQ(line.c_oflag & OPOST, 0U);
    }
    // Re-applying a parity the pty has already dropped is no failure of the port.
    EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(kPort, 0, 4, 2), Q8_STATUS_OK);
    // The second, identical call is the one that asks for settings the line already has.
    EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(kPort, 0, 4, 2), Q8_STATUS_OK);
}

TEST_F(PortLink, RefusedSettingsGive130AndKeepThePortOpen) {
    // Framing 0 is set explicitly because a value from an earlier test survives the close. The
    // refused call below asks for 1, so a 0 afterwards shows that framing is recorded only once
    // the settings are accepted.
    ASSERT_EQ(Q8_InitCommSettingProtocol(kPort, 0, 4), Q8_STATUS_OK);
    EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(kPort, 1, 4, 5), Q8_STATUS_COMM_STATE_FAILED);
    EXPECT_EQ(Q8_SetTimeout(kPort, 150), Q8_STATUS_OK);  // the handle stayed
    EXPECT_EQ(Q8_GetProtocol(kPort), 0);                 // framing not recorded
}

TEST_F(PortLink, FramingIsRememberedAfterClose) {
    ASSERT_EQ(Q8_InitCommSettingProtocol(kPort, 1, 4), Q8_STATUS_OK);
    EXPECT_EQ(Q8_GetProtocol(kPort), 1);
    EXPECT_EQ(Q8_CloseComm(kPort), Q8_STATUS_OK);
    EXPECT_EQ(Q8_GetProtocol(kPort), 1);
    EXPECT_EQ(Q8_CloseComm(kPort), Q8_STATUS_PORT_NOT_OPEN);
    ASSERT_EQ(Q8_InitCommSettingProtocol(kPort, 7, 4), Q8_STATUS_OK);
    EXPECT_EQ(Q8_GetProtocol(kPort), 7);  // stored as given
}

TEST_F(PortLink, CloseAllClosesEveryPort) {
    PtyDevice second;
    ports_.Link(kOtherPort, second.slave());
    EXPECT_EQ(Q8_CloseComm(255), Q8_STATUS_OK);  // none open
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    ASSERT_EQ(Q8_InitComm(kOtherPort, 4), Q8_STATUS_OK);
    EXPECT_EQ(Q8_CloseComm(255), Q8_STATUS_OK);
    EXPECT_EQ(Q8_SetTimeout(kPort, 150), Q8_STATUS_PORT_NOT_OPEN);
    EXPECT_EQ(Q8_SetTimeout(kOtherPort, 150), Q8_STATUS_PORT_NOT_OPEN);
}

TEST_F(PortLink, PortIsExclusiveAgainstEveryOtherOpener) {
    ports_.Link(kOtherPort, device_.slave());  // a second name for the same device
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    EXPECT_EQ(Q8_InitComm(kOtherPort, 4), Q8_STATUS_OPEN_FAILED);

    // Another process (this one runs as whatever user the suite runs as, root included).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, since a failed EXPECT in it would not reach the
    // parent's results. _exit skips the exit handlers, so neither the test program's nor the
    // library's clean-up runs a second time.
    if (child == 0) _exit(Q8_InitComm(kOtherPort, 4) == Q8_STATUS_OPEN_FAILED ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Re-opening the same number releases the old handle first; closing frees the device.
    EXPECT_EQ(Q8_InitComm(kPort, 3), Q8_STATUS_OK);
    EXPECT_EQ(Q8_CloseComm(kPort), Q8_STATUS_OK);
    EXPECT_EQ(Q8_InitComm(kOtherPort, 4), Q8_STATUS_OK);
}

TEST_F(PortLink, WriteOnlySendNeedsNoDevice) {
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    const std::vector<uint8_t> request = {0x05, 0x01, 0x80};
    // A wanted length of 0 makes the send write-only, and only then may the reply buffer be null;
    // with a length of 18 a null buffer is refused.
    uint32_t replyLength = 0;
    Millis took{};
    took = TimeOf(
        [&] { EXPECT_EQ(Q8_Send(kPort, 3, request.data(), &replyLength, nullptr), Q8_STATUS_OK); });
    EXPECT_LT(took, Millis(100));
    EXPECT_EQ(device_.ReadSent(), request);
}

TEST_F(PortLink, SilentDeviceCostsTwoReadTimeouts) {
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    const std::vector<uint8_t> request = {0x05, 0x01, 0x80};
    std::array<uint8_t, 18> reply{};
    uint32_t replyLength = 18;
    // The last status is shared by the whole process and may hold a value from an earlier test, so
    // it is compared with itself rather than with 0.
    const int32_t statusBefore = GetLastStatus();
    const Millis took = TimeOf([&] {
        EXPECT_EQ(Q8_Send(kPort, 3, request.data(), &replyLength, reply.data()), Q8_STATUS_NO_DATA);
    });
    // Each read may last 4 * 18 + 150 ms; the request goes out twice.
    EXPECT_GE(took, Millis(2 * 222 - 10));
    EXPECT_LT(took, Millis(2 * 222 + 250));
    EXPECT_EQ(replyLength, 0U);
    EXPECT_EQ(GetLastStatus(), statusBefore);
    std::vector<uint8_t> twice = request;
    twice.insert(twice.end(), request.begin(), request.end());
    EXPECT_EQ(device_.ReadSent(), twice);
}

TEST_F(PortLink, WaitOnComCountsQueuedBytes) {
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    Millis took = TimeOf([&] { EXPECT_EQ(Q8_WaitOnCom(kPort, 0, 500), Q8_STATUS_OK); });
    // Even a wait that is satisfied from the start takes at least a millisecond.
    EXPECT_GE(took, Millis(1));
    EXPECT_LT(took, Millis(100));

    device_.Write({1, 2, 3});
    took = TimeOf([&] { EXPECT_EQ(Q8_WaitOnCom(kPort, 3, 500), Q8_STATUS_OK); });
    EXPECT_LT(took, Millis(100));
    took = TimeOf([&] { EXPECT_EQ(Q8_WaitOnCom(kPort, 5, 100), Q8_STATUS_NO_DATA); });
    EXPECT_GE(took, Millis(100));
    EXPECT_LT(took, Millis(300));
}

TEST_F(PortLink, ReadTakesWhatIsQueuedUpToTheWantedCount) {
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    device_.Write({1, 2, 3, 4, 5, 6, 7, 8, 9});
    std::array<uint8_t, 16> buffer{};
    uint32_t count = 7;
    ASSERT_EQ(Q8_Read(kPort, &count, buffer.data()), Q8_STATUS_OK);
    EXPECT_EQ(count, 7U);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 7),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));

    // Two left, seven wanted: after 800 ms nothing is taken.
    count = 7;
    const Millis took =
        TimeOf([&] { EXPECT_EQ(Q8_Read(kPort, &count, buffer.data()), Q8_STATUS_NO_DATA); });
    EXPECT_EQ(count, 0U);
    EXPECT_GE(took, Millis(800));
    EXPECT_LT(took, Millis(1100));

    count = 0;  // nothing wanted: the wait passes at once
    // A count of 0 comes back both here and after the failed read above, so only the status tells
    // "nothing wanted" from "not enough arrived".
    EXPECT_EQ(Q8_Read(kPort, &count, buffer.data()), Q8_STATUS_OK);
    EXPECT_EQ(count, 0U);
}

TEST_F(PortLink, PurgeOnAQuietLineMakesOneRead) {
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    device_.Write({9, 9, 9, 9, 9, 9});
    // Lets the six bytes reach the input queue, so that the discard removes them. If they came
    // during the read that follows, it would end early and miss the lower bound below.
    std::this_thread::sleep_for(Millis(20));
    const Millis took = TimeOf([&] { EXPECT_EQ(Purge(kPort), Q8_STATUS_OK); });
    // 166 ms is 4 ms for each of the 4 bytes plus the constant 150 ms.
    EXPECT_GE(took, Millis(166 - 5));  // one read of 4 bytes under the resting time-outs
    EXPECT_LT(took, Millis(166 + 150));
    EXPECT_EQ(Q8_WaitOnCom(kPort, 1, 20), Q8_STATUS_NO_DATA);  // the queued bytes are gone
}

TEST_F(PortLink, PurgeDrainsLateBytesButStopsAfter300) {
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    std::thread late([&] {
        std::this_thread::sleep_for(Millis(30));  // after the discard, within the first read
        device_.Write(std::vector<uint8_t>(400, 0x55));
    });
    EXPECT_EQ(Purge(kPort), Q8_STATUS_OK);
    // All 400 bytes must be written before the rest is counted: 400 less the 300 drained leaves
    // 100. Fewer would fail the read below, and more would show in the wait after it.
    late.join();
    // Exactly the 100 bytes beyond the drain limit are left.
    std::array<uint8_t, 100> rest{};
    uint32_t count = 100;
    EXPECT_EQ(Q8_Read(kPort, &count, rest.data()), Q8_STATUS_OK);
    EXPECT_EQ(count, 100U);
    EXPECT_EQ(Q8_WaitOnCom(kPort, 1, 20), Q8_STATUS_NO_DATA);
}

TEST_F(PortLink, VanishingDeviceEndsTheReadAtOnce) {
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    // The hang-up at 50 ms falls inside the first read, which could last 222 ms. The limit of 200
    // ms below is thus shorter than even one full time-out.
    std::thread unplug([&] {
        std::this_thread::sleep_for(Millis(50));
        device_.CloseMaster();
    });
    const std::vector<uint8_t> request = {0x05, 0x01, 0x80};
    std::array<uint8_t, 18> reply{};
    uint32_t replyLength = 18;
    const Millis took = TimeOf([&] {
        EXPECT_EQ(Q8_Send(kPort, 3, request.data(), &replyLength, reply.data()), Q8_STATUS_NO_DATA);
    });
    unplug.join();
    EXPECT_LT(took, Millis(200));  // not two read time-outs (444 ms)

    // Every later operation fails at once with the code of the step that meets the dead line.
    EXPECT_EQ(Purge(kPort), Q8_STATUS_PURGE_FAILED);
    EXPECT_EQ(Q8_WaitOnCom(kPort, 1, 500), Q8_STATUS_CLEAR_ERROR_FAILED);
    uint32_t count = 5;
    EXPECT_EQ(Q8_Read(kPort, &count, reply.data()), Q8_STATUS_CLEAR_ERROR_FAILED);
    // On an open port a failed read sets the count to 0, unlike on a closed port, where it stays
    // as given.
    EXPECT_EQ(count, 0U);
    EXPECT_EQ(Q8_SetTimeout(kPort, 150), Q8_STATUS_TIMEOUTS_FAILED);
    EXPECT_EQ(Purge(kPort), Q8_STATUS_TIMEOUTS_FAILED);  // time-outs are set first, and fail
    double angle = 5.0;
    const Millis commandTook =
        TimeOf([&] { EXPECT_NE(Q8_GetAngle(kPort, 5, 0, &angle), Q8_STATUS_OK); });
    EXPECT_LT(commandTook, Millis(100));
    EXPECT_EQ(angle, 5.0);
    // The dead line does not close the port by itself: the handle is still held, and closing it
    // succeeds.
    EXPECT_EQ(Q8_CloseComm(kPort), Q8_STATUS_OK);
}

TEST_F(PortLink, NullArgumentsAreRefusedWithoutSending) {
    ASSERT_EQ(Q8_InitComm(kPort, 4), Q8_STATUS_OK);
    const uint8_t request[] = {1, 1, 0x80};
    uint8_t reply[18];
    uint32_t length = 18;
    double value = 0;
    EXPECT_EQ(Q8_Send(kPort, 3, request, nullptr, reply), Q8_STATUS_BAD_PARAMETER);
    EXPECT_EQ(Q8_Send(kPort, 3, nullptr, &length, reply), Q8_STATUS_BAD_PARAMETER);
    EXPECT_EQ(Q8_Send(kPort, 3, request, &length, nullptr), Q8_STATUS_BAD_PARAMETER);
    EXPECT_EQ(Q8_Read(kPort, nullptr, reply), Q8_STATUS_BAD_PARAMETER);
    // Only the third of the four outputs is null, and that is enough to refuse the whole call.
    EXPECT_EQ(Q8_GetAllAngles(kPort, 1, &value, &value, nullptr, &value), Q8_STATUS_BAD_PARAMETER);
    EXPECT_EQ(Q8_GetAngle(kPort, 1, 0, nullptr), Q8_STATUS_BAD_PARAMETER);
    uint8_t capacity = 3;
    EXPECT_EQ(Q8_PingAddress(kPort, 1, nullptr, nullptr, nullptr, &capacity),
              Q8_STATUS_BAD_PARAMETER);
    EXPECT_EQ(Q8_PingAddress(kPort, 1, reply, reply, nullptr, nullptr), Q8_STATUS_BAD_PARAMETER);
    // The port is open and its device linked, so a request sent ahead of the argument checks would
    // turn up here.
    EXPECT_EQ(device_.ReadSent(10).size(), 0U);
}

}  // namespace
