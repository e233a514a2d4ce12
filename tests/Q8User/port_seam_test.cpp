// The link layer reaches a port only through the port interface: a port of the test's own,
// which records every call, stands in the port table in place of a serial line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "link/integrity.h"
#include "link/library_state.h"
#include "link/port_table.h"
#include "link/status.h"
#include "link/transaction.h"
#include "platform/clock.h"
#include "platform/port.h"

namespace {

using q8user::platform::CommState;
using q8user::platform::CommTimeouts;
using q8user::platform::IoResult;
namespace link = q8user::link;
namespace status = q8user::status;

using CallLog = std::vector<std::string>;

// Holds the bytes a device would send, hands them out on reads and records every call.
class RecordingPort final : public q8user::platform::Port {
  public:
    // The log is held by reference and written to even from the destructor, so it must outlive the
    // port. With ownWait false the port falls back on the interface's own waiting.
    RecordingPort(CallLog& calls, std::vector<uint8_t> incoming, bool ownWait = false)
        : calls_(calls), incoming_(std::move(incoming)), ownWait_(ownWait) {}
    // The entry made here is how a test sees that the port object itself was destroyed.
    ~RecordingPort() override { calls_.push_back("close"); }

    bool ReadCommState(CommState& state) const override {
        state = state_;
        return true;
    }
    bool WriteCommState(const CommState& state) override {
        state_ = state;
        return true;
    }
    // Accepted without a log entry, so the expected call lists say nothing about queue sizes; the
    // two CommState calls are silent in the same way.
    bool SetQueueSizes(uint32_t, uint32_t) override { return true; }
    bool SetTimeouts(const CommTimeouts& timeouts) override {
        calls_.push_back("timeouts " + std::to_string(timeouts.readTotalConstant));
        timeouts_ = timeouts;
        return true;
    }
    const CommTimeouts& Timeouts() const noexcept override { return timeouts_; }
    // Takes from the front of incoming_ and never waits: asked for 5 with 3 held, it would log
    // "read 5", return 3 and leave nothing behind.
    IoResult Read(uint8_t* buffer, uint32_t count) override {
        calls_.push_back("read " + std::to_string(count));
        const auto taken = std::min<std::size_t>(count, incoming_.size());
        std::copy_n(incoming_.begin(), taken, buffer);
        incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(taken));
        return {static_cast<uint32_t>(taken), false};
    }
    IoResult Write(const uint8_t* buffer, uint32_t count) override {
        calls_.push_back("write " + std::to_string(count));
        written.insert(written.end(), buffer, buffer + count);
        return {count, false};
    }
    // Only logs the call and leaves incoming_ alone, so a reply loaded before the request is still
    // there to be read after the discard.
    bool DiscardInput() override {
        calls_.push_back("discard");
        return true;
    }
    // Can log although it is const, because calls_ is a reference and constness does not reach
    // what it refers to.
    std::optional<uint32_t> QueuedBytes() const override {
        calls_.push_back("queued");
        return static_cast<uint32_t>(incoming_.size());
    }
    // The base version shows up in the log through the "queued" entries it causes. The port's own
    // version returns at once with what is held, even if that is less than count.
    std::optional<uint32_t> WaitForQueued(uint32_t count, uint32_t timeoutMs) const override {
        if (!ownWait_) return Port::WaitForQueued(count, timeoutMs);
        calls_.push_back("wait " + std::to_string(count) + " " + std::to_string(timeoutMs));
        return static_cast<uint32_t>(incoming_.size());
    }

    std::vector<uint8_t> written;

  private:
    CallLog& calls_;
    std::vector<uint8_t> incoming_;
    bool ownWait_;
    CommState state_{};
    CommTimeouts timeouts_{};
};

class PortSeam : public ::testing::Test {
  protected:
    static constexpr uint8_t kPort = 7;

    // The port goes straight into the table, so no opening calls reach the log. The returned
    // reference stays good only while the table entry keeps this port.
    RecordingPort& Install(std::vector<uint8_t> incoming, bool ownWait = false) {
        auto port = std::make_unique<RecordingPort>(calls_, std::move(incoming), ownWait);
        RecordingPort& installed = *port;
        lib_->portTable[kPort] = std::move(port);
        return installed;
    }

    CallLog calls_;  // outlives the library state and so the ports it owns
    // Members are destroyed in reverse order, so this must stay declared below calls_: a port
    // still installed when a test ends logs its "close" then.
    std::unique_ptr<link::LibraryState> lib_ = [] {
        auto lib = std::make_unique<link::LibraryState>();
        lib->timing.frequency = q8user::platform::CounterFrequency();
        return lib;
    }();
};

TEST_F(PortSeam, ARequestDiscardsWhatIsQueuedBeforeItGoesOutAndReadsItsReply) {
    std::vector<uint8_t> reply{5, 0x42, 0x80, 0};
    // Fills the fourth byte from the first three, so that the reply passes as a valid frame.
    link::UpdateCheckSum(reply.data(), 3);
    RecordingPort& port = Install(reply);
    const std::array<uint8_t, 3> request{5, 1, 0x80};
    std::array<uint8_t, 4> got{};
    uint32_t length = got.size();

    EXPECT_EQ(link::Send(*lib_, kPort, request.size(), request.data(), length, got.data()),
              status::kOk);

    // The order is the point: a discard after the write could throw away the reply itself.
    EXPECT_EQ(calls_, (CallLog{"timeouts 150", "discard", "write 3", "read 4"}));
    EXPECT_EQ(port.written, std::vector<uint8_t>(request.begin(), request.end()));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), reply);
    EXPECT_EQ(lib_->lastStatus, 0x80);
}

TEST_F(PortSeam, AReadWaitsThePortsOwnWayAndTakesOnlyWhatIsQueued) {
    Install({9, 8, 7}, /*ownWait=*/true);
    std::array<uint8_t, 5> got{};
    uint32_t count = got.size();

    // The wait reports 3 bytes for the 5 asked, so the call gives up before any read and sets
    // count to 0. The 3 bytes stay queued.
    EXPECT_EQ(link::Read(*lib_, kPort, count, got.data()), status::kNoData);  // 3 of 5 came
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(calls_, (CallLog{"wait 5 800"}));

    // The failed call zeroed count, so it is set again; this read then gets 9 and 8 from the same
    // three bytes.
    count = 2;
    EXPECT_EQ(link::Read(*lib_, kPort, count, got.data()), status::kOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(got[0], 9);
    EXPECT_EQ(got[1], 8);
    EXPECT_EQ(calls_, (CallLog{"wait 5 800", "wait 2 800", "read 2"}));
}

TEST_F(PortSeam, TheDefaultWaitAsksTheQueueUntilEnoughIsThere) {
    Install({1, 2, 3, 4});
    EXPECT_EQ(link::WaitOnCom(*lib_, kPort, 4, 800), status::kOk);
    EXPECT_EQ(lib_->queuedBytes, 4u);
    // All four bytes are there at the first query, so one entry is enough, and no read follows
    // because waiting takes nothing.
    EXPECT_EQ(calls_, (CallLog{"queued"}));
}

TEST_F(PortSeam, ClosingTheEntryDestroysThePort) {
    Install({});
    EXPECT_EQ(link::ClosePort(*lib_, kPort), status::kOk);
    // The log belongs to the fixture, so it can still be read once the port is gone.
    EXPECT_EQ(calls_, (CallLog{"close"}));
    EXPECT_EQ(link::CheckPort(*lib_, kPort), status::kPortNotOpen);
}

}  // namespace
