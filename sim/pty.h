// The pseudo-terminal a simulated line sits behind. The host opens the slave side as its serial
// port; the devices read and write the master side. The line keeps a slave descriptor of its own
// open (and never reads it) so that the master does not hang up each time the host closes the port.
#ifndef Q8SIM_PTY_H
#define Q8SIM_PTY_H

#include <filesystem>

#include "sim/line_settings.h"
#include "sim/unique_fd.h"

namespace q8sim {

struct Pty {
    UniqueFd master;     // non-blocking
    UniqueFd slaveHold;  // keeps the line up between host sessions
    std::filesystem::path slavePath;
};

// A new pty in raw mode at 9600 bit/s, 8 data bits, no parity. Throws std::system_error.
Pty openPty();

// The host's current speed and parity as the master side shows them.
LineSettings readHostSettings(int masterFd);

}  // namespace q8sim

#endif
