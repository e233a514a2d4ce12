// The simulator through a real pty, as a host's serial layer sees it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <thread>

#include "fixtures/sim_line.h"
#include "host_port.h"
#include "sim/frames.h"
#include "sim/integrity.h"
#include "sim/line_settings.h"

namespace q8sim {
namespace {

using q8test::Bytes;
using q8test::HostPort;
using q8test::SimLine;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr auto kQuiet = milliseconds(150);  // long enough to be sure no reply comes

DeviceConfig deviceAt(uint8_t address, int protocol = 0, int baudCode = 4, int parity = 0) {
    DeviceConfig d;
    d.address = address;
    d.protocol = protocol;
    d.baudCode = baudCode;
    d.parity = parity;
    d.serialNumber = 1000U + address;
    return d;
}

TEST(PtyLine, AnswersBothFramingsOverTheWire) {
    q8test::PortDir dir;
    SimLine standard(dir, {deviceAt(5)}, 1);
    SimLine modbus(dir, {deviceAt(5, 1, 3, 2)}, 2);
    EXPECT_EQ(std::string(std::getenv("Q8_PORT_DIR")), dir.path().string());
    EXPECT_EQ(std::filesystem::read_symlink(dir.path() / "COM1"), standard->slavePath());

    HostPort com1(dir.path() / "COM1");
    ASSERT_TRUE(com1.isOpen());
    com1.configure(4, 0);
    const Bytes reply = com1.exchange({0x05, 0x01, 0x80}, 18);
    ASSERT_EQ(reply.size(), 18U);
    EXPECT_EQ((Bytes{reply.begin(), reply.begin() + 7}),
              (Bytes{0x05, 0x10, 0x80, 0x00, 0x00, 0x04, 0xD2}));
    EXPECT_TRUE(checksumValid(reply));

    HostPort com2(dir.path() / "COM2");
    ASSERT_TRUE(com2.isOpen());
    com2.configure(3, 2);
    const Bytes modbusReply = com2.exchange({0x05, 0x6E, 0x03, 0x80, 0x60, 0x65}, 20);
    ASSERT_EQ(modbusReply.size(), 20U);
    EXPECT_EQ((Bytes{modbusReply.begin(), modbusReply.begin() + 4}),
              (Bytes{0x05, 0x6E, 0x11, 0x80}));
    EXPECT_TRUE(crcValid(modbusReply));

    // A write: damping 100 on the Modbus line, then read back.
    const Bytes status = com2.exchange(modbusRequest(5, 0x8B, Bytes{0x00, 0x64}), 7);
    ASSERT_EQ(status.size(), 7U);
    EXPECT_EQ(status[4], 0);
    EXPECT_EQ(modbus->device(0).damping, 100);
}

TEST(PtyLine, TrafficAtOtherSettingsIsLoggedButNotAnswered) {
    SimLine line(deviceAt(5, 0, 3, kParityOdd));  // 19200 odd
    HostPort host(line.portPath());
    ASSERT_TRUE(host.isOpen());
    struct Case {
        int baudCode;
        int parity;
        bool answered;
    };
    const std::vector<Case> cases{
        {4, kParityOdd, false},  {3, kParityNone, false}, {3, kParityEven, false},
        {3, kParityMark, false}, {3, kParityOdd, true},
    };
    for (const Case& c : cases) {
        line->clearReceived();
        host.configure(c.baudCode, c.parity);
        const Bytes reply =
            host.exchange({0x05, 0x01, 0x8E}, 22, c.answered ? milliseconds(500) : kQuiet);
        EXPECT_EQ(reply.size(), c.answered ? 22U : 0U) << c.baudCode << "/" << c.parity;
        const std::vector<ReceivedFrame> frames = line->receivedFrames();
        ASSERT_EQ(frames.size(), 1U);
        EXPECT_EQ(frames[0].bytes, (Bytes{0x05, 0x01, 0x8E}));
        EXPECT_EQ(frames[0].baudCode, c.baudCode);
        EXPECT_EQ(frames[0].parity, c.parity);
    }
}

TEST(PtyLine, SettingsChangesFollowTheHostFromTheNextRequest) {
    SimLine line(deviceAt(5));
    HostPort host(line.portPath());
    host.configure(4, 0);
    const Bytes baud = host.exchange(standardWriteRequest(5, 0x8F, Bytes{0}), 5);  // to 115200
    ASSERT_EQ(baud.size(), 5U);
    EXPECT_EQ(baud[3], 0);
    EXPECT_TRUE(host.exchange(standardReadRequest(5, 0x80), 18, kQuiet).empty());
    host.configure(0, 0);
    EXPECT_EQ(host.exchange(standardReadRequest(5, 0x80), 18).size(), 18U);

    const Bytes parity = host.exchange(standardWriteRequest(5, 0x93, Bytes{2}), 5);  // even
    ASSERT_EQ(parity.size(), 5U);
    host.configure(0, 2);
    const Bytes framing = host.exchange(standardWriteRequest(5, 0x95, Bytes{1}), 5);  // Modbus
    ASSERT_EQ(framing.size(), 5U);  // still a Standard reply
    EXPECT_TRUE(checksumValid(framing));
    EXPECT_EQ(host.exchange(modbusRequest(5, 0x80), 20).size(), 20U);
    const DeviceConfig now = line->device(0);
    EXPECT_EQ(now.baudCode, 0);
    EXPECT_EQ(now.parity, 2);
    EXPECT_EQ(now.protocol, 1);
}

TEST(PtyLine, PingToEveryDeviceIsAnsweredInTurn) {
    std::vector<DeviceConfig> devices{deviceAt(3), deviceAt(1), deviceAt(2)};
    for (DeviceConfig& d : devices) d.multiDropDelayMs = 10;
    SimLine line(devices);
    HostPort host(line.portPath());
    host.configure(4, 0);
    const Clock::time_point sent = Clock::now();
    const Bytes replies = host.exchange(standardReadRequest(0x7E, 0x90), 27);
    const auto took = Clock::now() - sent;
    ASSERT_EQ(replies.size(), 27U);
    for (std::size_t i = 0; i < 3; ++i) {
        const Bytes one(replies.begin() + static_cast<std::ptrdiff_t>(9 * i),
                        replies.begin() + static_cast<std::ptrdiff_t>(9 * i + 9));
        EXPECT_EQ(one[0], i + 1) << "replies in address order";
        EXPECT_TRUE(checksumValid(one));
        EXPECT_EQ(one[7], static_cast<uint8_t>((1000 + i + 1) & 0xFF));  // its serial number
    }
    EXPECT_GE(took, milliseconds(29));  // the last device waits 3 x 10 ms
    // At the device's own address only that device answers, at once.
    EXPECT_EQ(host.exchange(standardReadRequest(2, 0x90), 18, kQuiet).size(), 9U);
}

TEST(PtyLine, SurvivesTheHostClosingAndReopening) {
    SimLine line(deviceAt(5));
    for (int session = 0; session < 3; ++session) {
        HostPort host(line.portPath());
        ASSERT_TRUE(host.isOpen());
        host.configure(4, 0);
        EXPECT_EQ(host.exchange({0x05, 0x01, 0x80}, 18).size(), 18U) << "session " << session;
    }
    // A request left half-sent by a host that went away does not spoil the next one.
    {
        HostPort host(line.portPath());
        host.configure(4, 0);
        host.send({0x05, 0x04});
    }
    std::this_thread::sleep_for(milliseconds(80));
    HostPort host(line.portPath());
    host.configure(4, 0);
    EXPECT_EQ(host.exchange({0x05, 0x01, 0x80}, 18).size(), 18U);
    const auto frames = line->receivedFrames();
    ASSERT_GE(frames.size(), 2U);
    EXPECT_EQ(frames[frames.size() - 2].bytes, (Bytes{0x05, 0x04}));
}

TEST(PtyLine, DisconnectUnplugsAndReconnectPlugsBackIn) {
    SimLine line(deviceAt(5));
    const std::filesystem::path port = line.portPath();
    HostPort host(port);
    host.configure(4, 0);
    ASSERT_EQ(host.exchange({0x05, 0x01, 0x80}, 18).size(), 18U);

    line->disconnect();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(port)));
    EXPECT_TRUE(line->slavePath().empty());
    pollfd p{host.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);  // the open port sees the device gone
    EXPECT_FALSE(HostPort(port).isOpen());

    line->reconnect();
    HostPort again(port);
    ASSERT_TRUE(again.isOpen());
    again.configure(4, 0);
    EXPECT_EQ(again.exchange({0x05, 0x01, 0x80}, 18).size(), 18U);
}

TEST(PtyLine, PacedRepliesTakeTheirWireTime) {
    SimLine line(std::vector<DeviceConfig>{deviceAt(5)}, 1, /*pace=*/true);
    HostPort host(line.portPath());
    host.configure(4, 0);
    const Clock::time_point sent = Clock::now();
    const Bytes reply = host.exchange({0x05, 0x01, 0x80}, 18);
    const auto took = Clock::now() - sent;
    ASSERT_EQ(reply.size(), 18U);
    // 3 request bytes and 18 reply bytes of 10 bits at 9600 bit/s: 21.9 ms at least.
    EXPECT_GE(took, milliseconds(21));
    EXPECT_LT(took, milliseconds(400));
}

// A host streams the image faster than the wire carries it (a pty takes kilobytes at once); a
// paced device still answers the last packet in the time a host waits for it, with the sum of
// every byte.
TEST(PtyLine, PacedDeviceKeepsUpWithAHostStreamingAnImage) {
    SimLine line(std::vector<DeviceConfig>{deviceAt(5, 0, 4)}, 1, /*pace=*/true);
    HostPort host(line.portPath());
    host.configure(4, 0);
    for (const uint8_t command :
         {uint8_t{0xAE}, uint8_t{0xAF}}) {  // enable the flash commands, erase
        const Bytes reply =
            host.exchange(standardWriteRequest(5, command, {}), 5, milliseconds(2000));
        ASSERT_EQ(reply.size(), 5U);
        ASSERT_EQ(reply[3], 0);
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 8192; ++i) {
        const Bytes data{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x5A, 0xA5};
        for (const uint8_t byte : data) sum += byte;
        const Bytes packet = standardWriteRequest(5, 0xB0, data);
        while (::write(host.fd(), packet.data(), packet.size()) !=
               static_cast<ssize_t>(packet.size())) {
            ASSERT_EQ(errno, EAGAIN);  // the pty is full: wait for room
            pollfd p{host.fd(), POLLOUT, 0};
            ASSERT_EQ(::poll(&p, 1, 1000), 1);
        }
    }
    // 65536 bytes are 68 s of wire at 9600 bit/s; the host waits well under a second.
    const Bytes reply = host.receive(7, milliseconds(900));
    ASSERT_EQ(reply.size(), 7U);
    EXPECT_EQ((uint32_t{reply[3]} << 16) | (uint32_t{reply[4]} << 8) | reply[5], sum & 0xFFFFFF);
}

TEST(PtyLine, FaultsReachTheHost) {
    SimLine line(deviceAt(5));
    line->injectFault(0, {FaultKind::AnswerSecondTry, 0x80, 0, {}, 1});
    HostPort host(line.portPath());
    host.configure(4, 0);
    EXPECT_TRUE(host.exchange({0x05, 0x01, 0x80}, 18, kQuiet).empty());
    EXPECT_EQ(host.exchange({0x05, 0x01, 0x80}, 18).size(), 18U);

    line->injectFault(0, {FaultKind::DelayedReply, -1, 0, milliseconds(200), 1});
    const Clock::time_point sent = Clock::now();
    EXPECT_EQ(host.exchange({0x05, 0x01, 0x80}, 18).size(), 18U);
    EXPECT_GE(Clock::now() - sent, milliseconds(200));
}

// A fault given for request n strikes the n-th request the line's devices take, whichever
// device takes it; requests no device takes are not counted; a status cannot strike a read.
TEST(PtyLine, FaultAtARequestStrikesThatRequestOnly) {
    SimLine line(std::vector<DeviceConfig>{deviceAt(5), deviceAt(6)});
    line->injectFaultAt(3, {FaultKind::NoReply});
    line->injectFaultAt(4, {FaultKind::StatusByte, -1, 1});
    line->injectFaultAt(5, {FaultKind::StatusByte, -1, 1});
    HostPort host(line.portPath());
    host.configure(4, 0);
    const Bytes read5{0x05, 0x01, 0x80}, read6{0x06, 0x01, 0x80};
    const Bytes damping6 = standardWriteRequest(6, 0x8B, Bytes{0x00, 0xFA});
    EXPECT_EQ(host.exchange(read5, 18).size(), 18U);                     // 1
    EXPECT_TRUE(host.exchange({0x09, 0x01, 0x80}, 18, kQuiet).empty());  // nobody's: not counted
    EXPECT_EQ(host.exchange(read6, 18).size(), 18U);                     // 2
    EXPECT_TRUE(host.exchange(read5, 18, kQuiet).empty());               // 3: lost
    EXPECT_EQ(host.exchange(read6, 18).size(), 18U);                     // 4: a read, not struck
    const Bytes refused = host.exchange(damping6, 5);                    // 5: refused
    ASSERT_EQ(refused.size(), 5U);
    EXPECT_EQ(refused[3], 1);
    EXPECT_EQ(line->device(1).damping, DeviceConfig{}.damping);
    const Bytes accepted = host.exchange(damping6, 5);  // 6: the fault is spent
    ASSERT_EQ(accepted.size(), 5U);
    EXPECT_EQ(accepted[3], 0);
    EXPECT_EQ(line->device(1).damping, 250);

    EXPECT_EQ(line->requestsTaken(), 6U);
    const std::vector<TakenRequest> taken = line->takenRequests();
    ASSERT_EQ(taken.size(), 6U);
    const std::vector<bool> struck{false, false, true, false, true, false};
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].index, i + 1);
        EXPECT_EQ(taken[i].struck, struck[i]) << i;
    }
    EXPECT_EQ(taken[1].address, 6);
    EXPECT_EQ(taken[4].command, 0x8B);
    EXPECT_TRUE(taken[4].isWrite);
    EXPECT_FALSE(taken[3].isWrite);
}

// A held line reads nothing after the request that reached the count: what the host writes
// meanwhile is taken in on release, or dropped unread when asked to.
TEST(PtyLine, HeldLineListensAgainOnRelease) {
    SimLine line(deviceAt(5));
    HostPort host(line.portPath());
    host.configure(4, 0);
    const Bytes read5{0x05, 0x01, 0x80};
    const Bytes damping250 = standardWriteRequest(5, 0x8B, Bytes{0x00, 0xFA});
    const Bytes damping99 = standardWriteRequest(5, 0x8B, Bytes{0x00, 0x63});

    line->holdAfter(0x80, 2);
    EXPECT_EQ(host.exchange(damping99, 5).size(), 5U);  // another command does not count
    EXPECT_FALSE(line->waitUntilHeld(milliseconds(0)));
    EXPECT_EQ(host.exchange(read5, 18).size(), 18U);
    EXPECT_EQ(host.exchange(read5, 18).size(), 18U);
    ASSERT_TRUE(line->waitUntilHeld(milliseconds(5000)));
    EXPECT_TRUE(host.exchange(damping250, 5, kQuiet).empty());
    EXPECT_EQ(line->device(0).damping, 99);
    line->release(false);
    const Bytes late = host.receive(5, milliseconds(2000));
    ASSERT_EQ(late.size(), 5U);
    EXPECT_EQ(late[3], 0);
    EXPECT_EQ(line->device(0).damping, 250);

    line->holdAfter(0x80, 1);
    EXPECT_EQ(host.exchange(read5, 18).size(), 18U);
    ASSERT_TRUE(line->waitUntilHeld(milliseconds(5000)));
    host.send(damping99);
    host.send({0x05, 0x01});  // and a frame begun
    std::this_thread::sleep_for(kQuiet);
    line->release(true);
    EXPECT_EQ(host.exchange(read5, 18).size(), 18U);
    EXPECT_EQ(line->device(0).damping, 250);
    EXPECT_EQ(line->requestsTaken(), 6U);
}

// A host streaming requests never lets the pty run dry: the hold must end the reading even so.
TEST(PtyLine, HoldStopsAStreamingHost) {
    SimLine line(deviceAt(5));
    HostPort host(line.portPath());
    host.configure(4, 0);
    line->holdAfter(0x80, 100);
    constexpr std::size_t kStreamed = 20000;
    Bytes stream;
    for (std::size_t i = 0; i < kStreamed; ++i) stream.insert(stream.end(), {0x05, 0x01, 0x80});
    std::size_t written = 0;
    while (written < stream.size()) {
        const ssize_t n = ::write(host.fd(), stream.data() + written, stream.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        ASSERT_EQ(errno, EAGAIN);
        pollfd p{host.fd(), POLLOUT, 0};
        if (::poll(&p, 1, 300) == 0) break;  // the pty stays full: nobody reads any more
    }
    ASSERT_TRUE(line->waitUntilHeld(milliseconds(5000)));
    // The hold came within one read of the hundredth request, far from the end of the stream.
    EXPECT_LT(line->requestsTaken(), 100U + 4096U / 3U + 1U);
    EXPECT_LT(written, stream.size());

    // Held, the line waits without spinning: a serving thread above ordinary priority would
    // take a core from everything else.
    rusage before{}, after{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
    std::this_thread::sleep_for(milliseconds(500));
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
    const auto cpu = [](const rusage& r) {
        return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    EXPECT_LT(cpu(after) - cpu(before), milliseconds(100));
}

TEST(PtyLine, PublishingReplacesStaleLinksAndRefusesOtherFiles) {
    q8test::PortDir dir;
    std::filesystem::create_symlink("/nonexistent/pts/99", dir.path() / "COM4");
    {
        SimLine line(dir, {deviceAt(5)}, 4);
        EXPECT_EQ(std::filesystem::read_symlink(dir.path() / "COM4"), line->slavePath());
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "COM4")));

    std::filesystem::create_directory(dir.path() / "COM5");
    EXPECT_THROW(SimLine(dir, {deviceAt(5)}, 5), std::runtime_error);
    EXPECT_THROW(SimLine(dir, {deviceAt(5)}, 0), std::invalid_argument);
}

TEST(PtyLine, LiveValuesMoveOnlyWhenAskedFor) {
    for (bool live : {false, true}) {
        q8test::PortDir dir;
        SimulatorOptions options;
        options.portDir = dir.path();
        options.liveValues = live;
        Simulator sim(options, {deviceAt(5)});
        HostPort host(sim.portPath());
        host.configure(4, 0);
        const Bytes first = host.exchange({0x05, 0x01, 0x80}, 18);
        std::this_thread::sleep_for(milliseconds(300));
        const Bytes second = host.exchange({0x05, 0x01, 0x80}, 18);
        ASSERT_EQ(first.size(), 18U);
        ASSERT_EQ(second.size(), 18U);
        EXPECT_EQ(first != second, live);
    }
}

TEST(PtyLine, SimulatorStateIsReadableAndReplaceable) {
    SimLine line(std::vector<DeviceConfig>{deviceAt(5), deviceAt(6)});
    EXPECT_EQ(line->deviceCount(), 2U);
    DeviceConfig changed = line->device(1);
    changed.angles = {0.0, 0.0, -0.001};
    line->setDevice(1, changed);
    HostPort host(line.portPath());
    host.configure(4, 0);
    const Bytes reply = host.exchange(standardReadRequest(6, 0x83), 8);
    ASSERT_EQ(reply.size(), 8U);
    EXPECT_EQ((Bytes{reply.begin() + 3, reply.begin() + 7}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_THROW(line->device(2), std::out_of_range);
    EXPECT_THROW(line->injectFault(2, {FaultKind::NoReply}), std::out_of_range);
    EXPECT_TRUE(line->waitForReceived(1, milliseconds(0)));
    EXPECT_FALSE(line->waitForReceived(2, milliseconds(20)));
}

}  // namespace
}  // namespace q8sim
