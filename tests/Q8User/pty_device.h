// A pseudo-terminal standing in for a serial device, published as COM<n> in a private port
// directory (Q8_PORT_DIR). The test plays the device on the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace q8test {

// A private temporary folder that Q8_PORT_DIR points at while it lives.
class TempPortDir {
  public:
    TempPortDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "q8user-ports-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        if (const char* previous = getenv("Q8_PORT_DIR")) previous_ = previous;
        setenv("Q8_PORT_DIR", dir_.c_str(), 1);
    }
    ~TempPortDir() {
        if (previous_)
            setenv("Q8_PORT_DIR", previous_->c_str(), 1);
        else
            unsetenv("Q8_PORT_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempPortDir(const TempPortDir&) = delete;
    TempPortDir& operator=(const TempPortDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    void Link(unsigned port, const std::filesystem::path& target) const {
        const auto entry = dir_ / ("COM" + std::to_string(port));
        std::error_code ignored;
        std::filesystem::remove(entry, ignored);
        std::filesystem::create_symlink(target, entry);
    }

  private:
    std::filesystem::path dir_;
    std::optional<std::string> previous_;
};

// The master side of a pty; the slave is what the library opens.
class PtyDevice {
  public:
    PtyDevice() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pty");
        slave_ = ptsname(master_);
    }
    ~PtyDevice() { CloseMaster(); }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::filesystem::path& slave() const { return slave_; }
    int master() const { return master_; }

    // The device vanishes: like pulling the adapter, the slave side is hung up.
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    void Write(const std::vector<uint8_t>& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
            if (put > 0) {
                done += static_cast<std::size_t>(put);
            } else {
                pollfd watch{master_, POLLOUT, 0};
                poll(&watch, 1, 100);
            }
        }
    }

    // Everything the slave side sent, collected until the line has been quiet for quietMs.
    std::vector<uint8_t> ReadSent(int quietMs = 50) const {
        std::vector<uint8_t> bytes;
        for (;;) {
            pollfd watch{master_, POLLIN, 0};
            if (poll(&watch, 1, quietMs) <= 0 || (watch.revents & POLLIN) == 0) break;
            uint8_t chunk[256];
            const ssize_t got = read(master_, chunk, sizeof chunk);
            if (got <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }

    // The slave's line settings as the kernel holds them (mode requests on the master act on
    // the slave).
    termios Settings() const {
        termios settings{};
        tcgetattr(master_, &settings);
        return settings;
    }

  private:
    int master_ = -1;
    std::filesystem::path slave_;
};

using Millis = std::chrono::milliseconds;

template <typename Body>
Millis TimeOf(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

}  // namespace q8test
