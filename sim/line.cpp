#include "sim/line.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "sim/long_line.h"

namespace q8sim {
namespace {

// When nobody holds the slave open the master reports a hang-up on every poll; look again only
// after this pause instead of spinning.
constexpr auto kHostAbsentPause = std::chrono::milliseconds(20);

// A host's serial port: the 100-byte output queue the host libraries ask for and a 16-byte UART
// FIFO. A host that writes through a port with such a queue is never held by the line's pacing.
constexpr std::size_t kHostTransmitQueueBytes = 116;

// A long-running line (a demonstration polled for hours) forgets its oldest frames past this.
constexpr std::ptrdiff_t kReceivedLimit = 200'000;

timespec untilFrom(Clock::time_point now, Clock::time_point then) {
    const auto wait = std::max(std::chrono::nanoseconds(0),
                               std::chrono::duration_cast<std::chrono::nanoseconds>(then - now));
    return timespec{static_cast<time_t>(wait.count() / 1'000'000'000),
                    static_cast<long>(wait.count() % 1'000'000'000)};
}

}  // namespace

Line::Line(SimulatorOptions options, std::vector<DeviceConfig> devices)
    : options_(std::move(options)), transmitter_(options_.pace), lastAdvance_(Clock::now()) {
    if (options_.portNumber < 1 || options_.portNumber > 255) {
        throw std::invalid_argument("port number must be 1..255");
    }
    devices_.reserve(devices.size());
    for (DeviceConfig& config : devices) devices_.emplace_back(std::move(config));
    if (options_.hostile) hostility_.emplace(*options_.hostile);
    plugIn();
}

Line::~Line() {
    unplug();
}

void Line::plugIn() {
    if (pty_) return;
    Pty pty = openPty();
    const std::filesystem::path dir =
        options_.portDir.empty() ? defaultPortDir() : options_.portDir;
    link_ = std::make_unique<PortLink>(dir, options_.portNumber, pty.slavePath);
    std::lock_guard lock(mutex_);
    slavePath_ = pty.slavePath;
    pty_ = std::move(pty);
}

void Line::unplug() {
    link_.reset();
    pty_.reset();
    splitter_.clear();
    transmitter_.clear();
    std::lock_guard lock(mutex_);
    slavePath_.clear();
}

void Line::serve(const std::atomic<bool>& stop, int wakeFd) {
    while (!stop.load()) {
        const Clock::time_point now = Clock::now();
        if (vanishPending_) {
            vanishPending_ = false;
            unplug();
            returnAt_ = now + options_.hostile->absence;
        }
        if (returnAt_ && now >= *returnAt_) {
            returnAt_.reset();
            plugIn();
        }
        const bool held = held_;  // once per round: a release wakes the wait and is seen next
        if (!held && discardPending_) discardHostBytes();
        if (std::optional<LineFrame> partial = splitter_.expire(now)) dispatch(*partial);
        writeDue(now);

        std::array<pollfd, 2> fds{{{wakeFd, POLLIN, 0}, {-1, POLLIN, 0}}};
        std::optional<Clock::time_point> wake = nextWake();
        const bool hostAway = now < hostAbsentUntil_;
        const bool watchHost = pty_ && !hostAway && !held;
        if (watchHost) {
            fds[1].fd = pty_->master.get();
        } else if (pty_ && hostAway) {
            wake = wake ? std::min(*wake, hostAbsentUntil_) : hostAbsentUntil_;
        }
        if (returnAt_) wake = wake ? std::min(*wake, *returnAt_) : *returnAt_;
        timespec timeout{};
        if (wake) timeout = untilFrom(now, *wake);
        if (::ppoll(fds.data(), fds.size(), wake ? &timeout : nullptr, nullptr) < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(kHostAbsentPause);
            continue;
        }
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(wakeFd, &count, sizeof count);
        }
        if (watchHost && (fds[1].revents & POLLIN) != 0) {
            readHost(Clock::now());
        } else if (watchHost && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            hostAbsentUntil_ = Clock::now() + kHostAbsentPause;
        }
    }
}

// Settings are sampled as the bytes are taken in: what the host's port was set to while it sent.
void Line::readHost(Clock::time_point now) {
    const LineSettings settings = readHostSettings(pty_->master.get());
    std::array<uint8_t, 4096> buffer{};
    // A host that streams keeps the pty from ever running dry: a hold ends the reading at once.
    while (!held_) {
        const ssize_t n = ::read(pty_->master.get(), buffer.data(), buffer.size());
        if (n > 0) {
            for (const LineFrame& frame : splitter_.feed(
                     std::span(buffer.data(), static_cast<std::size_t>(n)), settings, now)) {
                dispatch(frame);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            hostAbsentUntil_ = now + kHostAbsentPause;  // EIO: no slave open right now
        }
        return;
    }
}

// A released line whose host has gone: the bytes it left in the pty and any frame begun are
// dropped, as a device restarted after a hang would never see them.
void Line::discardHostBytes() {
    splitter_.clear();
    std::array<uint8_t, 4096> buffer{};
    while (pty_) {
        const ssize_t n = ::read(pty_->master.get(), buffer.data(), buffer.size());
        if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    }
    std::lock_guard lock(mutex_);
    discardPending_ = false;
    received_changed_.notify_all();
}

void Line::dispatch(const LineFrame& frame) {
    std::lock_guard lock(mutex_);
    if (std::ssize(received_) >= kReceivedLimit) {
        received_.erase(received_.begin(), received_.begin() + kReceivedLimit / 2);
    }
    received_.push_back(
        ReceivedFrame{frame.bytes, frame.settings.baudCode, frame.settings.parity, frame.at});
    received_changed_.notify_all();
    if (!frame.complete) return;

    Clock::time_point received = frame.at;
    if (transmitter_.pacing()) {
        // The device has the request only once its last byte has crossed the wire, after the
        // bytes before it. A host on a serial port is never further ahead of the wire than its
        // transmit queue: its write waits. A pty takes kilobytes at once, so a host streaming
        // packets would run seconds ahead and give up waiting for the answer to the last one;
        // bytes beyond the queue are counted from when a serial port would have let them go.
        const auto perByte = byteTime(frame.settings);
        const auto size = static_cast<long long>(frame.bytes.size());
        const Clock::time_point queued = std::max(receiveWireFree_, frame.at) + perByte * size;
        const Clock::time_point latest =
            frame.at + perByte * (size + static_cast<long long>(kHostTransmitQueueBytes));
        receiveWireFree_ = std::min(queued, latest);
        received = receiveWireFree_;
    }
    if (options_.liveValues) {
        for (DeviceModel& device : devices_) device.advance(frame.at - lastAdvance_);
        lastAdvance_ = frame.at;
    }
    const Fault* strike = countTaken(frame);
    for (DeviceModel& device : devices_) {
        const int rateBefore = device.config().baudCode;
        if (std::optional<DeviceReply> reply = device.handle(frame.bytes, frame.settings, strike)) {
            if (options_.longLine &&
                !crossLongLine(*options_.longLine, device, rateBefore, *reply)) {
                continue;
            }
            if (hostility_) {
                HostileAnswer answer =
                    hostility_->answer(std::move(reply->bytes), device.framing());
                if (answer.vanish) vanishPending_ = true;
                reply->bytes = std::move(answer.bytes);
                reply->delay += answer.extraDelay;
                if (reply->bytes.empty()) continue;
            }
            transmitter_.schedule(std::move(reply->bytes), reply->settings,
                                  received + reply->delay);
        }
    }
}

// Numbers the request when a device takes it; the fault given for that number, if any.
const Fault* Line::countTaken(const LineFrame& frame) {
    std::optional<TakenCommand> taken;
    for (const DeviceModel& device : devices_) {
        if (!taken) taken = device.recognise(frame.bytes, frame.settings);
    }
    if (!taken) return nullptr;
    if (std::ssize(taken_) >= kReceivedLimit) {
        taken_.erase(taken_.begin(), taken_.begin() + kReceivedLimit / 2);
    }
    TakenRequest request{++requestsTaken_, taken->address, taken->command, taken->isWrite};
    const auto strike = strikes_.find(request.index);
    if (strike != strikes_.end()) {
        FaultEffects touched;
        request.struck = addEffects(touched, strike->second, request.isWrite);
    }
    taken_.push_back(request);
    countTowardsHold(request.command);
    return strike == strikes_.end() ? nullptr : &strike->second;
}

void Line::countTowardsHold(uint8_t command) {
    if (!hold_ || hold_->command != command) return;
    if (--hold_->remaining > 0) return;
    hold_.reset();
    held_ = true;
    received_changed_.notify_all();
}

void Line::holdAfter(uint8_t command, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (count == 0) {
        held_ = true;
        return;
    }
    hold_ = Hold{command, count};
}

bool Line::waitUntilHeld(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return received_changed_.wait_for(lock, timeout, [&] { return held_.load(); });
}

void Line::release(bool discardPending) {
    std::lock_guard lock(mutex_);
    hold_.reset();
    discardPending_ = discardPending;
    held_ = false;
}

bool Line::waitForDiscard(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return received_changed_.wait_for(lock, timeout, [&] { return !discardPending_.load(); });
}

void Line::writeDue(Clock::time_point now) {
    if (!pty_) return;
    const int master = pty_->master.get();
    const std::vector<uint8_t> bytes = transmitter_.take(
        now, [master](const LineSettings& s) { return readHostSettings(master) == s; });
    repliesWireTime_.store(transmitter_.deliveredWireTime());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // nobody takes the bytes in: the wire does not wait, they are lost
        }
    }
}

std::optional<Clock::time_point> Line::nextWake() const {
    std::optional<Clock::time_point> wake = transmitter_.nextWake();
    if (const auto expiry = splitter_.deadline()) wake = wake ? std::min(*wake, *expiry) : *expiry;
    return wake;
}

std::string Line::hostileSummary() const {
    std::lock_guard lock(mutex_);
    return hostility_ ? hostility_->summary() : std::string();
}

DeviceModel& Line::model(std::size_t index) {
    if (index >= devices_.size()) throw std::out_of_range("no device " + std::to_string(index));
    return devices_[index];
}

const DeviceModel& Line::model(std::size_t index) const {
    if (index >= devices_.size()) throw std::out_of_range("no device " + std::to_string(index));
    return devices_[index];
}

std::filesystem::path Line::slavePath() const {
    std::lock_guard lock(mutex_);
    return slavePath_;
}

std::filesystem::path Line::portPath() const {
    const std::filesystem::path dir =
        options_.portDir.empty() ? defaultPortDir() : options_.portDir;
    return portLinkPath(dir, options_.portNumber);
}

std::size_t Line::deviceCount() const {
    std::lock_guard lock(mutex_);
    return devices_.size();
}

void Line::injectFault(std::size_t device, const Fault& fault) {
    std::lock_guard lock(mutex_);
    model(device).injectFault(fault);
}

void Line::injectFaultAt(std::size_t request, const Fault& fault) {
    std::lock_guard lock(mutex_);
    if (fault.kind != FaultKind::None) strikes_[request] = fault;
}

std::size_t Line::requestsTaken() const {
    std::lock_guard lock(mutex_);
    return requestsTaken_;
}

std::vector<TakenRequest> Line::takenRequests() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

void Line::clearFaults() {
    std::lock_guard lock(mutex_);
    strikes_.clear();
    for (DeviceModel& device : devices_) device.clearFaults();
}

DeviceConfig Line::device(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return model(index).config();
}

void Line::setDevice(std::size_t index, DeviceConfig config) {
    std::lock_guard lock(mutex_);
    model(index).setConfig(std::move(config));
}

std::vector<ReceivedFrame> Line::receivedFrames() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void Line::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

bool Line::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return received_changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

}  // namespace q8sim
