/*
 * Opens a pseudo-terminal pair for the simulated line and reads back what the host has set on it.
 * openPty prepares the master first, since the slave can be opened only once it is granted and
 * unlocked, then applies raw mode through the held slave. readHostSettings later asks the master
 * for those same attributes.
 */
#include "sim/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace q8sim {
namespace {

[[noreturn]] void fail(const char* what) {
    // errno is read here, so call this straight after the failed call, before another one can
    // overwrite it.
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Pty openPty() {
    Pty pty;
    pty.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pty.master) fail("posix_openpt");
    if (::grantpt(pty.master.get()) != 0) fail("grantpt");
    if (::unlockpt(pty.master.get()) != 0) fail("unlockpt");
    std::array<char, 128> name{};
    if (::ptsname_r(pty.master.get(), name.data(), name.size()) != 0) fail("ptsname_r");
    pty.slavePath = name.data();
    const int flags = ::fcntl(pty.master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(pty.master.get(), F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");

    pty.slaveHold = UniqueFd(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!pty.slaveHold) fail("open pty slave");
    // Raw from the start: a host that forgets to switch off echo or line editing must not make
    // the line talk to itself.
    termios attributes{};
    if (::tcgetattr(pty.slaveHold.get(), &attributes) != 0) fail("tcgetattr");
    ::cfmakeraw(&attributes);
    attributes.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&attributes, B9600);
    ::cfsetospeed(&attributes, B9600);
    if (::tcsetattr(pty.slaveHold.get(), TCSANOW, &attributes) != 0) fail("tcsetattr");
    return pty;
}

LineSettings readHostSettings(int masterFd) {
    termios attributes{};
    // A failed query yields default settings instead of throwing.
    if (::tcgetattr(masterFd, &attributes) != 0) return LineSettings{};
    return settingsFromTermios(attributes);
}

}  // namespace q8sim
