// The host side of a pty line in tests: plain POSIX, set up the way a host's serial layer does it.
#ifndef Q8_TESTS_SIM_HOST_PORT_H
#define Q8_TESTS_SIM_HOST_PORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <vector>

namespace q8test {

using Bytes = std::vector<uint8_t>;

// Owns the descriptor and closes it when destroyed. Copying is ruled out because two owners would
// close the same number twice.
class HostPort {
  public:
    // A failed open leaves -1 and throws nothing, so callers should ask isOpen() first. O_NOCTTY
    // keeps the pty from becoming the test's controlling terminal.
    explicit HostPort(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~HostPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Baud code 0..4 and parity 0..4 (none, odd, even, mark, space), 8 data bits, 1 stop bit.
    void configure(int baudCode, int parity) {
        static constexpr std::array<speed_t, 5> kSpeeds{B115200, B57600, B38400, B19200, B9600};
        termios t{};
        // A failed ASSERT only leaves this function; the calling test goes on.
        ASSERT_EQ(::tcgetattr(fd_, &t), 0);
        ::cfmakeraw(&t);
        // The old parity, size and stop bits must go first, since the new ones are only ORed in.
        t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR | CSIZE | CSTOPB);
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        static constexpr std::array<tcflag_t, 5> kParity{0, PARENB | PARODD, PARENB,
                                                         PARENB | PARODD | CMSPAR, PARENB | CMSPAR};
        t.c_cflag |= kParity.at(static_cast<std::size_t>(parity));
        // The pty does not pass PARENB on to the master side, so INPCK is what shows there that
        // parity is in use.
        if (parity != 0) t.c_iflag |= INPCK;
        ::cfsetispeed(&t, kSpeeds.at(static_cast<std::size_t>(baudCode)));
        ::cfsetospeed(&t, kSpeeds.at(static_cast<std::size_t>(baudCode)));
        ASSERT_EQ(::tcsetattr(fd_, TCSANOW, &t), 0);
    }

    void send(const Bytes& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads until `count` bytes came or the time is up.
    Bytes receive(std::size_t count, std::chrono::milliseconds timeout) {
        Bytes out;
        // One deadline for the whole call, so bytes trickling in cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // The remaining time was rounded down, so one millisecond is added to avoid waking
            // early. A timeout or an interrupted poll returns to the loop, which checks the
            // deadline.
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            if ((p.revents & POLLIN) == 0) break;  // hang-up: nothing more will come
            std::array<uint8_t, 256> buffer{};
            // Never reads more than is still missing; further bytes stay queued for the next call.
            const ssize_t n =
                ::read(fd_, buffer.data(), std::min(buffer.size(), count - out.size()));
            if (n <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
        return out;
    }

    // The result may be shorter than replyLength, or empty, if the time runs out.
    Bytes exchange(const Bytes& request, std::size_t replyLength,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(500)) {
        send(request);
        return receive(replyLength, timeout);
    }

  private:
    int fd_;
};

}  // namespace q8test

#endif
