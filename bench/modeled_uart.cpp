#include "modeled_uart.h"

#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace q8bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Model {
    std::mutex mutex;
    std::string device;            // the modeled port; empty: no model
    Clock::time_point wireFree{};  // when the last byte handed over has left the wire
    Clock::duration waited{};
};

Model& model() {
    static Model instance;
    return instance;
}

std::atomic<bool> modelOn{false};

bool isModeledPort(int fd, const std::string& device) {
    std::array<char, 256> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0) return false;
    const std::string_view opened(target.data(), static_cast<std::size_t>(length));
    // A folder ("/dev/pts/") models every port below it: a process that drives one port.
    return device.ends_with('/') ? opened.starts_with(device) : opened == device;
}

std::chrono::nanoseconds byteTimeOf(int fd) {
    termios attributes{};
    if (::tcgetattr(fd, &attributes) != 0) return {};
    const speed_t speed = ::cfgetospeed(&attributes);
    int bitsPerSecond = 9600;
    switch (speed) {
        case B115200:
            bitsPerSecond = 115200;
            break;
        case B57600:
            bitsPerSecond = 57600;
            break;
        case B38400:
            bitsPerSecond = 38400;
            break;
        case B19200:
            bitsPerSecond = 19200;
            break;
        default:
            break;
    }
    const long long bits = (attributes.c_cflag & PARENB) != 0 ? 11 : 10;
    return std::chrono::nanoseconds(bits * 1'000'000'000LL / bitsPerSecond);
}

void sleepUntil(Clock::time_point when) {
    const auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    const timespec at{static_cast<time_t>(since.count() / 1'000'000'000),
                      static_cast<long>(since.count() % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

// Waits until `count` more bytes fit the transmit queue of the modeled port. Returns their time
// per byte on the wire, or nothing when `fd` is not the modeled port.
std::optional<std::chrono::nanoseconds> waitForRoom(int fd, std::size_t count) {
    Model& m = model();
    Clock::time_point room;
    std::chrono::nanoseconds perByte{};
    {
        std::lock_guard lock(m.mutex);
        if (m.device.empty() || !isModeledPort(fd, m.device)) return std::nullopt;
        perByte = byteTimeOf(fd);
        const auto free =
            static_cast<long long>(kTransmitQueueBytes - std::min(count, kTransmitQueueBytes));
        room = m.wireFree - perByte * free;
    }
    const Clock::time_point start = Clock::now();
    if (room > start) {
        sleepUntil(room);
        std::lock_guard lock(m.mutex);
        m.waited += Clock::now() - start;
    }
    return perByte;
}

// The bytes just handed over leave one after the other, after what is still queued.
void book(std::size_t count, std::chrono::nanoseconds perByte) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    m.wireFree = std::max(m.wireFree, Clock::now()) + perByte * static_cast<long long>(count);
}

}  // namespace

void modelUart(const std::filesystem::path& device) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    m.device = device.string();
    m.wireFree = {};
    m.waited = {};
    modelOn = !m.device.empty();
}

double uartWaitSeconds() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return std::chrono::duration<double>(m.waited).count();
}

std::chrono::steady_clock::time_point uartWireFree() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return m.wireFree;
}

}  // namespace q8bench

// Every write of the process comes here first (the executable's definition wins over the C
// library's for the shared libraries too); only the modeled port is held back.
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer,
                                                                size_t count) {
    std::optional<std::chrono::nanoseconds> perByte;
    if (q8bench::modelOn.load(std::memory_order_relaxed)) perByte = q8bench::waitForRoom(fd, count);
    const auto written = static_cast<ssize_t>(::syscall(SYS_write, fd, buffer, count));
    if (perByte && written > 0) q8bench::book(static_cast<std::size_t>(written), *perByte);
    return written;
}
