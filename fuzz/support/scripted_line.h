// A serial device made of a script: the bytes it sends, how many of them one read may take, and
// how the line ends when they are used up. It stands behind a SerialPort's system calls, so that
// the transaction engine reads a fuzzer's bytes (or a test's) as if they came over a wire, and
// never waits: a poll answers at once, with data or with the end of the line.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/system_calls.h"

namespace q8fuzz {

class ScriptedLine : public q8user::platform::SystemCalls {
  public:
    ScriptedLine() = default;
    explicit ScriptedLine(std::span<const uint8_t> incoming, size_t chunk = SIZE_MAX)
        : incoming_(incoming.begin(), incoming.end()), chunk_(std::max<size_t>(chunk, 1)) {}

    // More bytes for the device to send, after those still waiting.
    void Send(std::span<const uint8_t> bytes) {
        incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    }
    size_t Remaining() const { return incoming_.size() - next_; }
    const std::vector<uint8_t>& Written() const { return written_; }
    const termios& Settings() const { return settings_; }

    // The device node itself: /dev/null, so that the descriptor the port owns is a real one.
    int Open(const char* /*path*/, int flags) override {
        return ::open("/dev/null", (flags & ~O_NOCTTY) | O_CLOEXEC);
    }
    int Flock(int, int) override { return 0; }

    ssize_t Read(int, void* buffer, size_t count) override {
        const size_t n = std::min({count, chunk_, Remaining()});
        if (n == 0) {
            errno = EAGAIN;  // the script is used up: the next poll reports the hang-up
            return -1;
        }
        std::memcpy(buffer, incoming_.data() + next_, n);
        next_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t Write(int, const void* buffer, size_t count) override {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        written_.insert(written_.end(), bytes, bytes + count);
        return static_cast<ssize_t>(count);
    }
    int Poll(pollfd* fds, nfds_t, int) override {
        fds[0].revents = Remaining() > 0 ? static_cast<short>(fds[0].events & (POLLIN | POLLOUT))
                                         : static_cast<short>(POLLHUP | (fds[0].events & POLLOUT));
        return 1;
    }
    int Ioctl(int, unsigned long request, void* argument) override {
        if (request == FIONREAD) {
            // A device still sending claims a full queue, so that a wait for input ends at
            // once; a used-up script is a device that has gone.
            if (Remaining() == 0) {
                errno = EIO;
                return -1;
            }
            *static_cast<int*>(argument) = 1024;
            return 0;
        }
        if (request == TIOCOUTQ) *static_cast<int*>(argument) = 0;
        return 0;
    }
    int TcGetAttr(int, termios* settings) override {
        *settings = settings_;
        return 0;
    }
    int TcSetAttr(int, int, const termios* settings) override {
        settings_ = *settings;
        return 0;
    }
    int TcFlush(int, int) override { return 0; }  // what is scripted is still on its way

  private:
    std::vector<uint8_t> incoming_;
    size_t next_ = 0;
    size_t chunk_ = SIZE_MAX;
    std::vector<uint8_t> written_;
    termios settings_{};
};

}  // namespace q8fuzz
