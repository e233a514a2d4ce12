// The POSIX serial layer on its own: time-out rules of reads and writes, a vanishing device,
// port-number resolution and the named lock.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "lock_holder.h"
#include "platform/named_lock.h"
#include "platform/serial_port_posix.h"
#include "port_map.h"
#include "pty_device.h"

namespace {

using q8test::Millis;
using q8test::PtyDevice;
using q8test::TimeOf;
using q8user::platform::CommState;
using q8user::platform::CommTimeouts;
using q8user::platform::IoResult;
using q8user::platform::NamedLock;
using q8user::platform::PosixSerialPort;

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) previous_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

class SerialPortOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = PosixSerialPort::Open(device_.slave());
        ASSERT_TRUE(opened);
        port_ = std::move(*opened);
        const CommState raw{9600, 8, 0, 0, false};
        ASSERT_TRUE(port_.WriteCommState(raw));
    }

    PtyDevice device_;
    PosixSerialPort port_;
};

TEST_F(SerialPortOnPty, BeforeTheFirstByteOnlyTheTotalTimeoutRuns) {
    ASSERT_TRUE(port_.SetTimeouts(CommTimeouts{20, 4, 100, 4, 100}));
    uint8_t buffer[10];
    IoResult result;
    const Millis took = TimeOf([&] { result = port_.Read(buffer, 10); });
    EXPECT_EQ(result.count, 0U);
    EXPECT_FALSE(result.failed);
    EXPECT_GE(took, Millis(4 * 10 + 100 - 2));  // not ended by the 20 ms interval
    EXPECT_LT(took, Millis(4 * 10 + 100 + 100));
}

TEST_F(SerialPortOnPty, AGapAfterTheFirstByteEndsTheRead) {
    ASSERT_TRUE(port_.SetTimeouts(CommTimeouts{50, 4, 1000, 4, 1000}));
    std::thread device([&] {
        std::this_thread::sleep_for(Millis(30));
        device_.Write({1, 2, 3});
    });
    uint8_t buffer[10];
    IoResult result;
    const Millis took = TimeOf([&] { result = port_.Read(buffer, 10); });
    device.join();
    EXPECT_EQ(result.count, 3U);
    EXPECT_GE(took, Millis(50));   // the interval runs from the first byte on
    EXPECT_LT(took, Millis(400));  // far below the total of 1040 ms
}

TEST_F(SerialPortOnPty, SteadyTrickleEndsAtTheTotalTimeout) {
    ASSERT_TRUE(port_.SetTimeouts(CommTimeouts{50, 0, 150, 4, 150}));
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop) {
            device_.Write({0x11});
            std::this_thread::sleep_for(Millis(10));
        }
    });
    uint8_t buffer[100];
    IoResult result;
    const Millis took = TimeOf([&] { result = port_.Read(buffer, 100); });
    stop = true;
    device.join();
    EXPECT_GT(result.count, 3U);
    EXPECT_LT(result.count, 100U);
    EXPECT_GE(took, Millis(150 - 2));
    EXPECT_LT(took, Millis(300));
}

TEST_F(SerialPortOnPty, ReadReturnsAsSoonAsAllBytesArrived) {
    ASSERT_TRUE(port_.SetTimeouts(CommTimeouts{150, 4, 150, 4, 150}));
    device_.Write({1, 2, 3, 4, 5});
    uint8_t buffer[5];
    IoResult result;
    const Millis took = TimeOf([&] { result = port_.Read(buffer, 5); });
    EXPECT_EQ(result.count, 5U);
    EXPECT_LT(took, Millis(50));
    EXPECT_EQ(port_.QueuedBytes(), std::optional<uint32_t>(0U));
}

TEST_F(SerialPortOnPty, VanishingDeviceEndsABlockedReadAtOnce) {
    ASSERT_TRUE(port_.SetTimeouts(CommTimeouts{2000, 4, 4000, 4, 4000}));
    // Two bytes are waiting when the read starts; then the line stays quiet and is unplugged.
    device_.Write({7, 7});
    for (int wait = 0; wait < 1000 && port_.QueuedBytes().value_or(0) < 2; ++wait)
        std::this_thread::sleep_for(Millis(1));
    ASSERT_EQ(port_.QueuedBytes(), std::optional<uint32_t>(2U));
    // Timed from before the unplugging thread starts: a read that starts late (a busy machine)
    // still ends no sooner than the hang-up.
    const auto start = std::chrono::steady_clock::now();
    std::thread unplug([&] {
        std::this_thread::sleep_for(Millis(100));
        device_.CloseMaster();
    });
    uint8_t buffer[10];
    IoResult result = port_.Read(buffer, 10);
    const auto took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
    unplug.join();
    EXPECT_EQ(result.count, 2U);  // what came before stays
    EXPECT_GE(took, Millis(100));
    EXPECT_LT(took, Millis(400));  // ended by the hang-up, not the 2 s interval

    // Nothing blocks afterwards either, and every query reports the dead line.
    const Millis again = TimeOf([&] { result = port_.Read(buffer, 10); });
    EXPECT_EQ(result.count, 0U);
    EXPECT_LT(again, Millis(50));
    const uint8_t request[] = {1, 2, 3};
    EXPECT_LT(port_.Write(request, 3).count, 3U);
    EXPECT_FALSE(port_.QueuedBytes());
    EXPECT_FALSE(port_.DiscardInput());
    EXPECT_FALSE(port_.SetTimeouts(CommTimeouts{}));
    CommState state;
    EXPECT_FALSE(port_.ReadCommState(state));
}

TEST_F(SerialPortOnPty, WriteEndsOnItsTotalTimeoutWhenTheLineIsStuck) {
    ASSERT_TRUE(port_.SetTimeouts(CommTimeouts{0, 0, 0, 0, 100}));
    // Nobody reads the master: the pty buffers fill and the write must give up in time.
    std::vector<uint8_t> flood(1 << 20, 0x42);
    IoResult result;
    const Millis took =
        TimeOf([&] { result = port_.Write(flood.data(), static_cast<uint32_t>(flood.size())); });
    EXPECT_LT(result.count, flood.size());
    EXPECT_GE(took, Millis(100 - 2));
    EXPECT_LT(took, Millis(300));
}

TEST_F(SerialPortOnPty, SettingsRoundTripThroughTheRecord) {
    for (uint8_t parity = 0; parity <= 4; ++parity) {
        const CommState wanted{19200, 8, parity, 0, false};
        ASSERT_TRUE(port_.WriteCommState(wanted)) << int{parity};
        ASSERT_TRUE(port_.WriteCommState(wanted)) << int{parity};  // glibc's EINVAL on re-apply
        CommState read;
        ASSERT_TRUE(port_.ReadCommState(read));
        EXPECT_EQ(read.baudRate, 19200U);
        EXPECT_EQ(read.byteSize, 8);
        EXPECT_EQ(read.stopBits, 0);
    }
    EXPECT_FALSE(port_.WriteCommState(CommState{19200, 8, 5, 0, false}));  // no such parity
    EXPECT_FALSE(port_.WriteCommState(CommState{12345, 8, 0, 0, false}));  // no such rate
    EXPECT_FALSE(port_.WriteCommState(CommState{19200, 9, 0, 0, false}));  // no such size
}

TEST(SerialPortOpen, SecondOpenOfTheSameDeviceFails) {
    PtyDevice device;
    auto first = PosixSerialPort::Open(device.slave());
    ASSERT_TRUE(first);
    EXPECT_FALSE(PosixSerialPort::Open(device.slave()));
    first->Close();
    EXPECT_TRUE(PosixSerialPort::Open(device.slave()));
    EXPECT_FALSE(PosixSerialPort::Open("/nonexistent/tty"));
}

TEST(PortMap, DefaultDeviceNodes) {
    struct Case {
        unsigned port;
        const char* device;  // nullptr: none
    };
    const Case cases[] = {
        {0, nullptr},          {1, "/dev/ttyS0"},     {32, "/dev/ttyS31"},
        {33, "/dev/ttyUSB0"},  {64, "/dev/ttyUSB31"}, {65, "/dev/ttyACM0"},
        {96, "/dev/ttyACM31"}, {97, nullptr},         {255, nullptr},
    };
    for (const Case& c : cases) {
        const auto device = q8user::DefaultPortDevice(c.port);
        if (c.device == nullptr)
            EXPECT_FALSE(device) << c.port;
        else
            EXPECT_EQ(device, std::filesystem::path(c.device)) << c.port;
    }
}

TEST(PortMap, OverrideDirectoryAloneDecides) {
    q8test::TempPortDir ports;  // sets Q8_PORT_DIR
    ports.Link(3, "/dev/null");
    EXPECT_EQ(q8user::ResolvePortDevice(3), ports.path() / "COM3");
    EXPECT_FALSE(q8user::ResolvePortDevice(1));  // no fallback to /dev/ttyS0
    ports.Link(4, ports.path() / "missing");     // dangling still counts as assigned
    EXPECT_EQ(q8user::ResolvePortDevice(4), ports.path() / "COM4");
}

TEST(PortMap, UserDirectoryFirstThenDefaults) {
    q8test::TempPortDir scratch;
    ScopedEnv noOverride("Q8_PORT_DIR", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", scratch.path().c_str());
    const auto userPorts = scratch.path() / "q8" / "ports";
    std::filesystem::create_directories(userPorts);
    std::filesystem::create_symlink("/dev/null", userPorts / "COM40");
    EXPECT_EQ(q8user::ResolvePortDevice(40), userPorts / "COM40");
    EXPECT_EQ(q8user::ResolvePortDevice(41), std::filesystem::path("/dev/ttyUSB8"));
    EXPECT_FALSE(q8user::ResolvePortDevice(200));

    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", scratch.path().c_str());
    std::filesystem::create_directories(scratch.path() / ".config" / "q8" / "ports");
    std::filesystem::create_symlink("/dev/zero", scratch.path() / ".config/q8/ports/COM200");
    EXPECT_EQ(q8user::ResolvePortDevice(200), scratch.path() / ".config/q8/ports/COM200");
}

TEST(NamedLockTest, WaitsAtMostTheLimitWhileAnotherProcessHoldsIt) {
    auto lock = NamedLock::CreateOrOpen("q8user-test-lock");
    ASSERT_TRUE(lock);
    const auto path = NamedLock::PathFor("q8user-test-lock");
    EXPECT_TRUE(std::filesystem::exists(path));

    LockHolder holder(path);
    bool acquired = true;
    const Millis took = TimeOf([&] { acquired = lock->TryAcquireFor(Millis(150)); });
    EXPECT_FALSE(acquired);
    EXPECT_GE(took, Millis(150));
    EXPECT_LT(took, Millis(400));

    holder.Release();  // a dead owner releases the lock
    EXPECT_TRUE(lock->TryAcquireFor(Millis(500)));
    lock->Release();
    std::filesystem::remove(path);
}

// The lock lives where only its user can reach it: the runtime folder when it is the user's own
// (0700), else a per-user name in /tmp that must be a plain file of that user.
TEST(NamedLockTest, RuntimeFolderOnlyWhenPrivateToTheUser) {
    q8test::TempPortDir scratch;  // a fresh 0700 folder of ours
    const uint32_t me = ::geteuid();
    const uint32_t someoneElse = me + 4321;
    ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.path().c_str());
    EXPECT_EQ(NamedLock::PathFor("q8lock", me), scratch.path() / "q8lock");
    const auto fallback = std::filesystem::path("/tmp") / ("q8lock-" + std::to_string(someoneElse));
    EXPECT_EQ(NamedLock::PathFor("q8lock", someoneElse), fallback);  // not their folder

    std::filesystem::permissions(
        scratch.path(),
        std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
            std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
    EXPECT_EQ(NamedLock::PathFor("q8lock", me),
              std::filesystem::path("/tmp") / ("q8lock-" + std::to_string(me)));
}

TEST(NamedLockTest, TmpFileOfAnotherUserOrALinkIsRefused) {
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    const std::string name = "q8user-test-lock-" + std::to_string(::getpid());
    const uint32_t me = ::geteuid();
    const uint32_t someoneElse = me + 4321;

    // Someone else's name, occupied by a file that is not theirs (here: ours, as root): refused,
    // and the same for a file we would take over by following a link.
    const auto theirs = NamedLock::PathFor(name, someoneElse);
    { std::ofstream(theirs.c_str()) << ""; }
    EXPECT_FALSE(NamedLock::CreateOrOpenFor(name, someoneElse));
    std::filesystem::remove(theirs);

    const auto mine = NamedLock::PathFor(name, me);
    std::filesystem::create_symlink("/tmp", mine);
    EXPECT_FALSE(NamedLock::CreateOrOpenFor(name, me));
    std::filesystem::remove(mine);

    // A file of ours that others could open (and so hold the lock) is made private again.
    { std::ofstream(mine.c_str()) << ""; }
    std::filesystem::permissions(mine, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    auto lock = NamedLock::CreateOrOpenFor(name, me);
    ASSERT_TRUE(lock);
    EXPECT_EQ(std::filesystem::status(mine).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(lock->TryAcquireFor(Millis(100)));
    lock->Release();
    std::filesystem::remove(mine);
}

}  // namespace
