/*
 * Finds the folder for port names and publishes a pty there as a symbolic link for as long as a
 * PortLink lives. The constructor refuses to replace anything but a link, and the destructor
 * withdraws only its own.
 */
#include "sim/port_link.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace q8sim {

namespace fs = std::filesystem;

fs::path defaultPortDir() {
    // An empty variable counts as unset, here and for XDG_CONFIG_HOME.
    if (const char* dir = std::getenv("Q8_PORT_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
        return fs::path(config) / "q8" / "ports";
    }
    const char* home = std::getenv("HOME");
    // Without HOME the path is relative to the current directory.
    return fs::path(home != nullptr ? home : ".") / ".config" / "q8" / "ports";
}

fs::path portLinkPath(const fs::path& portDir, int portNumber) {
    return portDir / ("COM" + std::to_string(portNumber));
}

PortLink::PortLink(const fs::path& portDir, int portNumber, const fs::path& target)
    : link_(portLinkPath(portDir, portNumber)), target_(target) {
    std::error_code error;
    fs::create_directories(portDir, error);
    if (error) {
        throw std::runtime_error("cannot create port folder " + portDir.string() + ": " +
                                 error.message());
    }
    // symlink_status looks at the link itself, so a link whose pty is gone is still recognised as
    // a link.
    const fs::file_status existing = fs::symlink_status(link_, error);
    if (fs::exists(existing) && !fs::is_symlink(existing)) {
        throw std::runtime_error(link_.string() +
                                 " exists and is not a port link; not replacing it");
    }
    // Build the link under a private name and move it into place, so that a host never sees a
    // half-made port and a stale link is replaced in one step.
    static std::atomic<unsigned> counter{0};
    // The process id and counter keep simultaneous publishers apart, as in .tmp-COM3-4711-0. The
    // name lies in the same folder because rename cannot cross file systems.
    const fs::path temporary =
        portDir / (".tmp-" + link_.filename().string() + "-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter++));
    fs::create_symlink(target_, temporary, error);
    if (!error) fs::rename(temporary, link_, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error("cannot publish " + link_.string() + ": " + error.message());
    }
}

PortLink::~PortLink() {
    std::error_code error;
    // If another line has since published the same number, the target differs and its link stays.
    if (fs::read_symlink(link_, error) == target_ && !error) fs::remove(link_, error);
}

}  // namespace q8sim
