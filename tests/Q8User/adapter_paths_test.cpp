// The serial layer's paths that only a real adapter takes, driven through its system-call seam:
// an output queue that drains at the wire rate, mark and space parity, an adapter pulled out
// mid-transfer, and bytes the driver flags with a parity or framing error.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "link/integrity.h"
#include "link/library_state.h"
#include "link/port_table.h"
#include "link/status.h"
#include "link/transaction.h"
#include "platform/clock.h"
#include "platform/serial_port_posix.h"
#include "support/scripted_line.h"

namespace {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;
using q8fuzz::ScriptedLine;
using q8user::platform::CommState;
using q8user::platform::CommTimeouts;
using q8user::platform::PosixSerialPort;
namespace status = q8user::status;

template <typename Body>
Millis TimeOf(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

PosixSerialPort OpenOn(ScriptedLine& line) {
    auto port = PosixSerialPort::Open("/dev/ttyUSB0", line);
    if (!port) throw std::runtime_error("the scripted port did not open");
    return std::move(*port);
}

CommState Line115200(uint8_t parity = q8user::platform::kParityNone) {
    CommState state;
    state.baudRate = 115200;
    state.byteSize = 8;
    state.parity = parity;
    state.stopBits = q8user::platform::kOneStopBit;
    return state;
}

// ---- output-queue pacing -------------------------------------------------------------------

// A USB adapter's transmit queue: what TIOCOUTQ reports on each query, the last value repeated.
class QueueingAdapter : public ScriptedLine {
  public:
    explicit QueueingAdapter(std::vector<int> queued) : queued_(std::move(queued)) {}
    int Ioctl(int fd, unsigned long request, void* argument) override {
        if (request != TIOCOUTQ) return ScriptedLine::Ioctl(fd, request, argument);
        ++queries;
        if (refuse) {
            errno = ENOTTY;
            return -1;
        }
        *static_cast<int*>(argument) = queued_[std::min(next_++, queued_.size() - 1)];
        return 0;
    }
    int queries = 0;
    bool refuse = false;

  private:
    std::vector<int> queued_;
    size_t next_ = 0;
};

TEST(OutputQueuePacing, WriteReturnsOnceNoMoreThanTheQueueSizeIsLeftToSend) {
    QueueingAdapter adapter({600, 400, 200, 50, 0});
    PosixSerialPort port = OpenOn(adapter);
    ASSERT_TRUE(port.WriteCommState(Line115200()));
    ASSERT_TRUE(port.SetQueueSizes(4096, 64));
    ASSERT_TRUE(port.SetTimeouts(CommTimeouts{0, 0, 0, 10, 5000}));
    const std::vector<uint8_t> block(600, 0x55);

    q8user::platform::IoResult written;
    const Millis took = TimeOf([&] { written = port.Write(block.data(), 600); });
    EXPECT_EQ(written.count, 600u);
    EXPECT_FALSE(written.failed);
    EXPECT_EQ(adapter.queries, 4);  // 600, 400, 200 are above the 64 allowed; 50 is not
    // It slept for the excess to drain at 115200 bit/s: (536 + 336 + 136) bytes * 10 bits.
    EXPECT_GE(took, 80ms);
    EXPECT_LT(took, 3000ms);
}

TEST(OutputQueuePacing, AQueueThatNeverDrainsHoldsTheWriteOnlyUntilItsTimeOut) {
    QueueingAdapter adapter({4000});  // flow control stopped the adapter
    PosixSerialPort port = OpenOn(adapter);
    ASSERT_TRUE(port.WriteCommState(Line115200()));
    ASSERT_TRUE(port.SetQueueSizes(4096, 16));
    ASSERT_TRUE(port.SetTimeouts(CommTimeouts{0, 0, 0, 0, 200}));
    const std::array<uint8_t, 8> request{};

    const Millis took = TimeOf([&] { port.Write(request.data(), request.size()); });
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 2000ms);
}

TEST(OutputQueuePacing, AnAdapterThatCannotTellItsQueueIsNotWaitedFor) {
    QueueingAdapter adapter({4000});
    adapter.refuse = true;
    PosixSerialPort port = OpenOn(adapter);
    ASSERT_TRUE(port.WriteCommState(Line115200()));
    ASSERT_TRUE(port.SetQueueSizes(4096, 16));
    ASSERT_TRUE(port.SetTimeouts(CommTimeouts{0, 0, 0, 0, 2000}));
    const std::array<uint8_t, 8> request{};

    const Millis took = TimeOf([&] { port.Write(request.data(), request.size()); });
    EXPECT_EQ(adapter.queries, 1);
    EXPECT_LT(took, 1000ms);
}

// ---- a host that was not running at its deadline --------------------------------------------

// A line on a busy machine: the host's first try finds it full (a write) or empty (a read), and
// the host is then not scheduled again until after its time-out, by when the line has drained or
// the reply has come.
class LateHost : public ScriptedLine {
  public:
    explicit LateHost(std::span<const uint8_t> reply) : ScriptedLine(reply) {}
    ssize_t Read(int fd, void* buffer, size_t count) override {
        if (firstRead_) return RefuseThenSleep(firstRead_);
        return ScriptedLine::Read(fd, buffer, count);
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        if (firstWrite_) return RefuseThenSleep(firstWrite_);
        return ScriptedLine::Write(fd, buffer, count);
    }

  private:
    static ssize_t RefuseThenSleep(bool& first) {
        first = false;
        std::this_thread::sleep_for(60ms);  // past the 20 ms time-outs below
        errno = EAGAIN;
        return -1;
    }
    bool firstRead_ = true;
    bool firstWrite_ = true;
};

TEST(LateHost, BytesTheLineTookOrGaveInTimeAreNotLostToTheScheduler) {
    const std::array<uint8_t, 5> reply{1, 6, 0x80, 0, 0};
    LateHost adapter(reply);
    PosixSerialPort port = OpenOn(adapter);
    ASSERT_TRUE(port.SetTimeouts(CommTimeouts{0, 0, 20, 0, 20}));
    const std::array<uint8_t, 8> request{1, 2, 3, 4, 5, 6, 7, 8};
    const auto written = port.Write(request.data(), request.size());
    EXPECT_EQ(written.count, request.size());
    EXPECT_EQ(adapter.Written(), std::vector<uint8_t>(request.begin(), request.end()));
    std::array<uint8_t, 5> got{};
    EXPECT_EQ(port.Read(got.data(), got.size()).count, got.size());
    EXPECT_EQ(got, reply);
}

// ---- mark and space parity -----------------------------------------------------------------

// An adapter whose driver clears the bits it does not support, as the kernel does.
class DroppingAdapter : public ScriptedLine {
  public:
    explicit DroppingAdapter(tcflag_t unsupported) : unsupported_(unsupported) {}
    int TcSetAttr(int fd, int when, const termios* settings) override {
        termios taken = *settings;
        taken.c_cflag &= ~unsupported_;
        return ScriptedLine::TcSetAttr(fd, when, &taken);
    }

  private:
    tcflag_t unsupported_;
};

TEST(MarkAndSpaceParity, EachParityCodeSetsItsBitsAndReadsBack) {
    struct Case {
        uint8_t parity;
        tcflag_t bits;  // of PARENB | PARODD | CMSPAR
    };
    const Case cases[] = {
        {q8user::platform::kParityNone, 0},
        {q8user::platform::kParityOdd, PARENB | PARODD},
        {q8user::platform::kParityEven, PARENB},
        {q8user::platform::kParityMark, PARENB | PARODD | CMSPAR},
        {q8user::platform::kParitySpace, PARENB | CMSPAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.parity));
        ScriptedLine adapter;
        PosixSerialPort port = OpenOn(adapter);
        ASSERT_TRUE(port.WriteCommState(Line115200(c.parity)));
        const termios& taken = adapter.Settings();
        EXPECT_EQ(taken.c_cflag & (PARENB | PARODD | CMSPAR), c.bits);
        // A parity line checks parity and hands over a flagged byte as a plain 0 (no marks, no
        // dropping), so that the frame's own check refuses it.
        EXPECT_EQ((taken.c_iflag & INPCK) != 0, c.parity != q8user::platform::kParityNone);
        EXPECT_EQ(taken.c_iflag & (IGNPAR | PARMRK), 0u);
        CommState back;
        ASSERT_TRUE(port.ReadCommState(back));
        EXPECT_EQ(back.parity, c.parity);
        EXPECT_EQ(back.baudRate, 115200u);
    }
}

TEST(MarkAndSpaceParity, AnAdapterWithoutMarkAndSpaceRefusesThemAndKeepsEvenAndOdd) {
    DroppingAdapter adapter(CMSPAR);
    PosixSerialPort port = OpenOn(adapter);
    EXPECT_FALSE(port.WriteCommState(Line115200(q8user::platform::kParityMark)));
    EXPECT_FALSE(port.WriteCommState(Line115200(q8user::platform::kParitySpace)));
    EXPECT_TRUE(port.WriteCommState(Line115200(q8user::platform::kParityEven)));
    EXPECT_TRUE(port.WriteCommState(Line115200(q8user::platform::kParityOdd)));
}

// ---- an adapter pulled out mid-transfer ----------------------------------------------------

// Works while it has bytes of its script left to send, then fails every call the way an
// unplugged USB adapter does.
class UnpluggedAdapter : public ScriptedLine {
  public:
    UnpluggedAdapter(std::span<const uint8_t> before, int error)
        : ScriptedLine(before), error_(error) {}
    ssize_t Read(int fd, void* buffer, size_t count) override {
        if (Remaining() > 0) return ScriptedLine::Read(fd, buffer, count);
        ++readsAfter;
        errno = error_;
        return -1;
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        if (Remaining() > 0) return ScriptedLine::Write(fd, buffer, count);
        errno = error_;
        return -1;
    }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override {
        if (Remaining() > 0) return ScriptedLine::Poll(fds, count, timeoutMs);
        fds[0].revents = POLLERR | POLLHUP;
        return 1;
    }
    int TcGetAttr(int fd, termios* settings) override {
        if (Remaining() > 0) return ScriptedLine::TcGetAttr(fd, settings);
        errno = error_;
        return -1;
    }
    int Ioctl(int fd, unsigned long request, void* argument) override {
        if (request == FIONREAD) {
            errno = error_;
            return -1;
        }
        return ScriptedLine::Ioctl(fd, request, argument);
    }
    int readsAfter = 0;

  private:
    int error_;
};

TEST(UnpluggedAdapter, AReadKeepsWhatArrivedAndEndsAtOnceOnEachError) {
    const std::array<uint8_t, 5> before{1, 6, 0x80, 0, 0};
    for (const int error : {EIO, ENXIO, ENODEV}) {
        SCOPED_TRACE(error);
        UnpluggedAdapter adapter(before, error);
        PosixSerialPort port = OpenOn(adapter);
        ASSERT_TRUE(port.SetTimeouts(CommTimeouts{50, 0, 5000, 0, 0}));
        std::array<uint8_t, 18> reply{};
        q8user::platform::IoResult got;
        const Millis took = TimeOf([&] { got = port.Read(reply.data(), reply.size()); });
        EXPECT_EQ(got.count, 5u);
        EXPECT_TRUE(got.failed);
        EXPECT_EQ(adapter.readsAfter, 1);
        EXPECT_LT(took, 1000ms);  // not the 5 s of the read time-out
    }
}

TEST(UnpluggedAdapter, AHungUpLineEndsTheReadWithoutWaitingForItsTimeOut) {
    const std::array<uint8_t, 3> before{1, 6, 0x80};
    ScriptedLine adapter(before);  // used up: the poll reports the hang-up
    PosixSerialPort port = OpenOn(adapter);
    ASSERT_TRUE(port.SetTimeouts(CommTimeouts{0, 0, 5000, 0, 0}));
    std::array<uint8_t, 18> reply{};
    q8user::platform::IoResult got;
    const Millis took = TimeOf([&] { got = port.Read(reply.data(), reply.size()); });
    EXPECT_EQ(got.count, 3u);
    EXPECT_LT(took, 1000ms);
}

TEST(UnpluggedAdapter, AWriteFailsAndTheDeviceNodeThatVanishedCannotBeOpened) {
    UnpluggedAdapter adapter({}, ENXIO);
    PosixSerialPort port = OpenOn(adapter);
    const std::array<uint8_t, 4> request{1, 1, 0x80, 0};
    const auto put = port.Write(request.data(), request.size());
    EXPECT_TRUE(put.failed);
    EXPECT_EQ(put.count, 0u);
    EXPECT_FALSE(port.SetTimeouts(CommTimeouts{}));  // the driver no longer answers

    class VanishedNode : public ScriptedLine {
        int Open(const char*, int) override {
            errno = ENOENT;
            return -1;
        }
    } vanished;
    EXPECT_FALSE(PosixSerialPort::Open("/dev/ttyUSB0", vanished).has_value());
}

// ---- the transaction engine over such adapters ---------------------------------------------

class LinkOverAdapter : public ::testing::Test {
  protected:
    static constexpr uint8_t kPort = 3;

    // A new library state whose port is open on a new scripted line of type Line.
    template <typename Line, typename... Args>
    Line& Attach(Args&&... args) {
        lib_.reset();
        auto line = std::make_unique<Line>(std::forward<Args>(args)...);
        Line& attached = *line;
        line_ = std::move(line);
        lib_ = std::make_unique<q8user::link::LibraryState>();
        lib_->timing.frequency = q8user::platform::CounterFrequency();
        lib_->portTable[kPort] = std::make_unique<PosixSerialPort>(OpenOn(attached));
        return attached;
    }
    // Sends the all-angles read to address 5 and reads its 18-byte reply.
    q8user::StatusCode ReadAllAngles(Millis& took) {
        const std::array<uint8_t, 3> request{5, 1, 0x80};
        uint32_t length = 18;
        q8user::StatusCode result = 0;
        took = TimeOf([&] {
            result = q8user::link::Send(*lib_, kPort, request.size(), request.data(), length,
                                        lib_->replyBuffer.data());
        });
        return result;
    }

    std::unique_ptr<ScriptedLine> line_;  // before lib_: it outlives the port
    std::unique_ptr<q8user::link::LibraryState> lib_;
};

std::vector<uint8_t> AllAnglesReply() {
    // address, length, command, three angles and the temperature, checksum
    std::vector<uint8_t> reply{5, 16, 0x80, 0, 0, 4, 210, 0, 0, 0, 0, 0, 0, 0, 100, 9, 41, 0};
    q8user::link::UpdateCheckSum(reply.data(), 17);
    return reply;
}

TEST_F(LinkOverAdapter, AWholeReplyIsTaken) {
    // in pieces, as a USB adapter hands them over
    auto& line = Attach<ScriptedLine>(AllAnglesReply(), size_t{4});
    Millis took{};
    EXPECT_EQ(ReadAllAngles(took), status::kOk);
    EXPECT_EQ(line.Written(), (std::vector<uint8_t>{5, 1, 0x80}));
}

// Answers each request it is sent with the next of its replies.
class AnsweringAdapter : public ScriptedLine {
  public:
    explicit AnsweringAdapter(std::vector<std::vector<uint8_t>> replies)
        : replies_(std::move(replies)) {}
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        if (next_ < replies_.size()) Send(replies_[next_++]);
        return ScriptedLine::Write(fd, buffer, count);
    }

  private:
    std::vector<std::vector<uint8_t>> replies_;
    size_t next_ = 0;
};

TEST_F(LinkOverAdapter, AByteTheDriverFlaggedWithAParityOrFramingErrorFailsTheCheckThenTheRetry) {
    // The driver hands over a flagged byte as 0.
    std::vector<uint8_t> damaged = AllAnglesReply();
    damaged[6] = 0;
    {
        auto& line = Attach<AnsweringAdapter>(std::vector{damaged, damaged});
        Millis took{};
        EXPECT_EQ(ReadAllAngles(took), status::kBadCheck);
        EXPECT_EQ(line.Written().size(), 6u);  // the request went out twice
    }
    {
        Attach<AnsweringAdapter>(std::vector{damaged, AllAnglesReply()});
        Millis took{};
        EXPECT_EQ(ReadAllAngles(took), status::kOk);
        EXPECT_EQ(std::vector<uint8_t>(lib_->replyBuffer.begin(), lib_->replyBuffer.begin() + 18),
                  AllAnglesReply());
    }
}

TEST_F(LinkOverAdapter, AnAdapterUnpluggedMidReplyGivesNoDataWithinTheTimeOuts) {
    const std::vector<uint8_t> reply = AllAnglesReply();
    Attach<UnpluggedAdapter>(std::span<const uint8_t>(reply).first(7), EIO);
    Millis took{};
    EXPECT_EQ(ReadAllAngles(took), status::kNoData);
    EXPECT_LT(took, 2000ms);
}

TEST_F(LinkOverAdapter, AWriteOnlyRequestToAnUnpluggedAdapterReportsTheLostPort) {
    Attach<UnpluggedAdapter>(std::span<const uint8_t>{}, EIO);
    lib_->timeoutsSet[kPort] = true;  // set while the adapter was there
    const std::array<uint8_t, 4> request{5, 2, 0xB0, 0};
    uint32_t none = 0;
    EXPECT_EQ(q8user::link::Send(*lib_, kPort, request.size(), request.data(), none, nullptr),
              status::kTimeoutsFailed);
    EXPECT_FALSE(lib_->timeoutsSet[kPort]);
}

}  // namespace
