#include "platform/serial_port_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/deadline.h"

namespace q8user::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct RateEntry {
    uint32_t bitsPerSecond;
    speed_t speed;
};
constexpr RateEntry kRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> SpeedOf(uint32_t bitsPerSecond) {
    for (const RateEntry& entry : kRates)
        if (entry.bitsPerSecond == bitsPerSecond) return entry.speed;
    return std::nullopt;
}

uint32_t BitsPerSecondOf(speed_t speed) {
    for (const RateEntry& entry : kRates)
        if (entry.speed == speed) return entry.bitsPerSecond;
    return 0;
}

std::optional<tcflag_t> SizeFlagOf(uint8_t byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        case 8:
            return CS8;
        default:
            return std::nullopt;
    }
}

uint8_t ByteSizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

// Parity bits of c_cflag for a parity code; nothing for a code no line can run.
std::optional<tcflag_t> ParityFlagsOf(uint8_t parity) {
    switch (parity) {
        case kParityNone:
            return tcflag_t{0};
        case kParityOdd:
            return tcflag_t{PARENB | PARODD};
        case kParityEven:
            return tcflag_t{PARENB};
        case kParityMark:
            return tcflag_t{PARENB | PARODD | CMSPAR};
        case kParitySpace:
            return tcflag_t{PARENB | CMSPAR};
        default:
            return std::nullopt;
    }
}

uint8_t ParityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0) return kParityNone;
    const bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0) return odd ? kParityMark : kParitySpace;
    return odd ? kParityOdd : kParityEven;
}

// A pseudo-terminal drops PARENB and forces CS8 but keeps everything else, so the settings
// count as taken when they agree apart from those bits. A real refusal differs elsewhere too.
bool SameApartFromParityEnableAndSize(const termios& wanted, const termios& actual) {
    constexpr tcflag_t kIgnored = PARENB | CSIZE;
    return wanted.c_iflag == actual.c_iflag && wanted.c_oflag == actual.c_oflag &&
           wanted.c_lflag == actual.c_lflag &&
           (wanted.c_cflag & ~kIgnored) == (actual.c_cflag & ~kIgnored) &&
           cfgetispeed(&wanted) == cfgetispeed(&actual) &&
           cfgetospeed(&wanted) == cfgetospeed(&actual) && wanted.c_cc[VMIN] == actual.c_cc[VMIN] &&
           wanted.c_cc[VTIME] == actual.c_cc[VTIME];
}

Clock::time_point DeadlineAfter(uint64_t milliseconds) {
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

constexpr short kGoneEvents = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

PosixSerialPort& PosixSerialPort::operator=(PosixSerialPort&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::move(other.fd_);
        calls_ = other.calls_;
        timeouts_ = other.timeouts_;
        outputQueueLimit_ = other.outputQueueLimit_;
        bitsPerSecond_ = other.bitsPerSecond_;
        bitsPerByte_ = other.bitsPerByte_;
    }
    return *this;
}

int SystemCalls::Open(const char* path, int flags) {
    return ::open(path, flags);
}
ssize_t SystemCalls::Read(int fd, void* buffer, size_t count) {
    return ::read(fd, buffer, count);
}
ssize_t SystemCalls::Write(int fd, const void* buffer, size_t count) {
    return ::write(fd, buffer, count);
}
int SystemCalls::Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    return ::poll(fds, count, timeoutMs);
}
int SystemCalls::Ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}
int SystemCalls::TcGetAttr(int fd, termios* settings) {
    return ::tcgetattr(fd, settings);
}
int SystemCalls::TcSetAttr(int fd, int when, const termios* settings) {
    return ::tcsetattr(fd, when, settings);
}
int SystemCalls::TcFlush(int fd, int queue) {
    return ::tcflush(fd, queue);
}
int SystemCalls::Flock(int fd, int operation) {
    return ::flock(fd, operation);
}

SystemCalls& RealSystemCalls() noexcept {
    static SystemCalls calls;  // stateless
    return calls;
}

std::optional<PosixSerialPort> PosixSerialPort::Open(const std::filesystem::path& device,
                                                     SystemCalls& calls) {
    UniqueFd fd(calls.Open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // The advisory lock keeps out every other opener, root included; TIOCEXCL also stops
    // programs that do not take the lock (it binds everyone but root).
    if (calls.Flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    if (calls.Ioctl(fd.get(), TIOCEXCL, nullptr) != 0) return std::nullopt;  // not a terminal
    return PosixSerialPort(std::move(fd), calls);
}

void PosixSerialPort::Close() noexcept {
    if (!fd_) return;
    calls_->Ioctl(fd_.get(), TIOCNXCL, nullptr);
    fd_.reset();
}

bool PosixSerialPort::ReadCommState(CommState& state) const {
    termios settings{};
    if (!fd_ || calls_->TcGetAttr(fd_.get(), &settings) != 0) return false;
    state.baudRate = BitsPerSecondOf(cfgetospeed(&settings));
    state.byteSize = ByteSizeOf(settings.c_cflag);
    state.parity = ParityOf(settings.c_cflag);
    state.stopBits = (settings.c_cflag & CSTOPB) != 0 ? kTwoStopBits : kOneStopBit;
    state.abortOnError = false;
    return true;
}

bool PosixSerialPort::WriteCommState(const CommState& state) {
    const auto speed = SpeedOf(state.baudRate);
    const auto sizeFlag = SizeFlagOf(state.byteSize);
    const auto parityFlags = ParityFlagsOf(state.parity);
    if (!fd_ || !speed || !sizeFlag || !parityFlags || state.stopBits > kTwoStopBits) return false;

    termios settings{};
    if (calls_->TcGetAttr(fd_.get(), &settings) != 0) return false;
    ::cfmakeraw(&settings);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD | *sizeFlag | *parityFlags;
    if (state.stopBits != kOneStopBit) settings.c_cflag |= CSTOPB;
    // Parity is checked exactly when the line carries it: a byte with a parity error reads as 0.
    if (state.parity != kParityNone) settings.c_iflag |= INPCK;
    // With the descriptor non-blocking, VMIN 1 makes an empty queue read as EAGAIN, so that a
    // read of 0 bytes means only one thing: the device has gone (hang-up, end of file).
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, *speed) != 0 || ::cfsetospeed(&settings, *speed) != 0)
        return false;

    // glibc reads the settings back after applying them and reports EINVAL when a pty has
    // dropped the parity bit although the kernel took the rest; judge by the read-back instead.
    if (calls_->TcSetAttr(fd_.get(), TCSANOW, &settings) != 0 && errno != EINVAL) return false;
    termios applied{};
    if (calls_->TcGetAttr(fd_.get(), &applied) != 0) return false;
    if (!SameApartFromParityEnableAndSize(settings, applied)) return false;
    bitsPerSecond_ = state.baudRate;
    // start bit, data bits, parity bit, stop bits
    bitsPerByte_ = 1u + state.byteSize + (state.parity != kParityNone ? 1u : 0u) +
                   (state.stopBits == kOneStopBit ? 1u : 2u);
    return true;
}

bool PosixSerialPort::SetQueueSizes(uint32_t /*input*/, uint32_t output) {
    outputQueueLimit_ = output;
    return static_cast<bool>(fd_);
}

bool PosixSerialPort::SetTimeouts(const CommTimeouts& timeouts) {
    termios settings{};
    if (!fd_ || calls_->TcGetAttr(fd_.get(), &settings) != 0) return false;
    timeouts_ = timeouts;
    return true;
}

IoResult PosixSerialPort::Read(uint8_t* buffer, uint32_t count) {
    IoResult result;
    if (!fd_) return {0, true};
    if (count == 0) return result;
    const auto totalDeadline = DeadlineAfter(uint64_t{timeouts_.readTotalMultiplier} * count +
                                             timeouts_.readTotalConstant);
    const auto interval = std::chrono::milliseconds(timeouts_.readInterval);
    Clock::time_point lastByte{};
    bool deviceGone = false;
    // The gap between bytes counts from the first byte on; an interval of 0 is not used.
    const auto deadline = [&] {
        if (result.count > 0 && timeouts_.readInterval != 0) {
            return std::min(totalDeadline, lastByte + interval);
        }
        return totalDeadline;
    };

    while (result.count < count) {
        const bool last = Clock::now() >= deadline();
        const ssize_t got = calls_->Read(fd_.get(), buffer + result.count, count - result.count);
        if (got > 0) {
            result.count += static_cast<uint32_t>(got);
            lastByte = Clock::now();
            continue;
        }
        if (got == 0) break;  // end of file: the device has gone away
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            result.failed = true;  // what arrived before stays in the count
            break;
        }
        if (deviceGone) break;  // poll said the line is gone and nothing more can come
        if (last) break;
        // Past the deadline already (this process was not running): one more try, since the
        // bytes that arrived in time are in the driver's queue, as a serial driver returns them.
        const int wait = MillisecondsUntil(deadline());
        if (wait <= 0) continue;
        pollfd watch{fd_.get(), POLLIN, 0};
        const int ready = calls_->Poll(&watch, 1, wait);
        if (ready < 0 && errno != EINTR) {
            result.failed = true;
            break;
        }
        if (ready > 0 && (watch.revents & kGoneEvents) != 0) deviceGone = true;
    }
    return result;
}

IoResult PosixSerialPort::Write(const uint8_t* buffer, uint32_t count) {
    IoResult result;
    if (!fd_) return {0, true};
    const auto deadline = DeadlineAfter(uint64_t{timeouts_.writeTotalMultiplier} * count +
                                        timeouts_.writeTotalConstant);
    while (result.count < count) {
        const bool last = Clock::now() >= deadline;
        const ssize_t put = calls_->Write(fd_.get(), buffer + result.count, count - result.count);
        if (put > 0) {
            result.count += static_cast<uint32_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) {
            result.failed = true;
            break;
        }
        if (last) break;
        // Past the deadline already (this process was not running while the line drained):
        // one more try. The time-out is the line refusing the bytes, not the scheduler.
        const int wait = MillisecondsUntil(deadline);
        if (wait <= 0) continue;
        pollfd watch{fd_.get(), POLLOUT, 0};
        const int ready = calls_->Poll(&watch, 1, wait);
        if (ready < 0 && errno != EINTR) {
            result.failed = true;
            break;
        }
        if (ready > 0 && (watch.revents & kGoneEvents) != 0 && (watch.revents & POLLOUT) == 0) {
            result.failed = true;
            break;
        }
    }
    if (!result.failed) WaitForOutputQueue(deadline);
    return result;
}

void PosixSerialPort::WaitForOutputQueue(Clock::time_point deadline) const {
    if (outputQueueLimit_ == 0 || bitsPerSecond_ == 0) return;
    for (;;) {
        int queued = 0;
        // Pseudo-terminals report 0; a device that cannot tell is not waited for.
        if (calls_->Ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued <= 0) return;
        const auto excess = static_cast<uint32_t>(queued);
        if (excess <= outputQueueLimit_) return;
        const auto drainTime = std::chrono::microseconds(uint64_t{excess - outputQueueLimit_} *
                                                         bitsPerByte_ * 1'000'000 / bitsPerSecond_);
        const auto wakeUp =
            std::min(deadline, Clock::now() + std::max(drainTime, std::chrono::microseconds(200)));
        if (Clock::now() >= deadline) return;
        std::this_thread::sleep_until(wakeUp);
    }
}

bool PosixSerialPort::DiscardInput() {
    return fd_ && calls_->TcFlush(fd_.get(), TCIFLUSH) == 0;
}

std::optional<uint32_t> PosixSerialPort::QueuedBytes() const {
    int queued = 0;
    if (!fd_ || calls_->Ioctl(fd_.get(), FIONREAD, &queued) != 0 || queued < 0) return std::nullopt;
    return static_cast<uint32_t>(queued);
}

std::unique_ptr<Port> OpenSerialPort(const std::filesystem::path& device) {
    auto opened = PosixSerialPort::Open(device);
    if (!opened) return nullptr;
    return std::make_unique<PosixSerialPort>(std::move(*opened));
}

}  // namespace q8user::platform
