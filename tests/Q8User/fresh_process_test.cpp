// What a freshly loaded library holds, and the unload lock. Each case needs a process whose
// library has not done anything yet, so these live in their own program.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "Q8User.h"
#include "lock_holder.h"
#include "platform/named_lock.h"
#include "pty_device.h"

namespace {

using q8test::Millis;
using q8test::TimeOf;

TEST(FreshLibrary, StartsEmptyAndTimesItsFirstTransaction) {
    EXPECT_EQ(Q8_GetLastTransactionTime(), 0.0);
    EXPECT_EQ(GetLastStatus(), 0);
    for (unsigned port = 0; port < 256; ++port)
        EXPECT_EQ(Q8_GetProtocol(static_cast<uint8_t>(port)), 0);

    q8test::TempPortDir ports;
    q8test::PtyDevice device;
    ports.Link(3, device.slave());
    ASSERT_EQ(Q8_InitComm(3, 4), Q8_STATUS_OK);
    // A status reply 03 03 8B SS checksum. One already waiting (status 7) is no answer to a
    // request not yet sent: the request discards it, and the reply that follows it counts.
    auto statusReply = [](uint8_t status) {
        std::vector<uint8_t> reply = {0x03, 0x03, 0x8B, status};
        reply.push_back(static_cast<uint8_t>(0x100 - (0x03 + 0x03 + 0x8B + status)));
        return reply;
    };
    device.Write(statusReply(7));
    std::this_thread::sleep_for(Millis(10));
    const uint8_t request[] = {0x03, 0x04, 0x8B, 0x00, 0x64, 0x0A};
    std::thread answer([&] {
        std::vector<uint8_t> sent;
        while (sent.size() < sizeof request) {
            pollfd watch{device.master(), POLLIN, 0};
            if (poll(&watch, 1, 2000) <= 0) return;  // no request: the send fails below
            uint8_t chunk[16];
            const ssize_t got = read(device.master(), chunk, sizeof chunk);
            if (got <= 0) return;
            sent.insert(sent.end(), chunk, chunk + got);
        }
        device.Write(statusReply(0));
    });
    std::array<uint8_t, 5> received{};
    uint32_t length = 5;
    EXPECT_EQ(Q8_Send(3, 6, request, &length, received.data()), Q8_STATUS_OK);
    answer.join();
    EXPECT_EQ(received[3], 0);
    EXPECT_GT(Q8_GetLastTransactionTime(), 0.0);
    EXPECT_LT(Q8_GetLastTransactionTime(), 0.1);
    EXPECT_EQ(Q8_CloseComm(255), Q8_STATUS_OK);
}

// Unloading waits at most a second for the lock another process holds, then goes on.
TEST(UnloadLock, UnloadWaitsAtMostOneSecondForTheLock) {
    const auto path = q8user::platform::NamedLock::PathFor("NRV_Q8USERMutex");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;  // created at load

    LockHolder holder(path);

    auto unloadTime = [] {
        return TimeOf([] {
            const pid_t unloading = fork();
            if (unloading == 0) exit(0);  // runs the library's unload
            waitpid(unloading, nullptr, 0);
        });
    };
    const Millis blocked = unloadTime();
    EXPECT_GE(blocked, Millis(1000 - 20));
    EXPECT_LT(blocked, Millis(2000));

    holder.Release();
    // The quickest of three: a busy machine only lengthens an exit (a sanitizer build's leak
    // check runs in it), and one of 519 ms was seen beside a CPU hog.
    Millis free = unloadTime();
    for (int i = 0; i < 2; ++i) free = std::min(free, unloadTime());
    EXPECT_LT(free, Millis(500));
}

}  // namespace
