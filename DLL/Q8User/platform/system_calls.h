// The system calls a serial port makes, behind one interface, so that the results only a real
// adapter gives (an output queue that drains at the wire rate, mark and space parity, an adapter
// pulled out mid-transfer, a driver that flags parity errors) can be produced in a test, and so
// that a fuzzer can be the device. A port uses the real calls unless it is opened with others.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

namespace q8user::platform {

class SystemCalls {
  public:
    virtual ~SystemCalls() = default;

    // Each behaves as the POSIX call of the same name: -1 with errno set on failure.
    virtual int Open(const char* path, int flags);
    virtual ssize_t Read(int fd, void* buffer, size_t count);
    virtual ssize_t Write(int fd, const void* buffer, size_t count);
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs);
    // TIOCEXCL, TIOCNXCL, TIOCOUTQ and FIONREAD (the last two write an int to argument).
    virtual int Ioctl(int fd, unsigned long request, void* argument);
    virtual int TcGetAttr(int fd, termios* settings);
    virtual int TcSetAttr(int fd, int when, const termios* settings);
    virtual int TcFlush(int fd, int queue);
    virtual int Flock(int fd, int operation);
};

// The calls of the operating system itself.
SystemCalls& RealSystemCalls() noexcept;

}  // namespace q8user::platform
