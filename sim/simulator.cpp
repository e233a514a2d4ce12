// The public face of a simulated line: the line plus the thread that serves it.
#include "sim/simulator.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "sim/device_priority.h"
#include "sim/line.h"
#include "sim/unique_fd.h"

namespace q8sim {

class Simulator::Impl {
  public:
    Impl(SimulatorOptions options, std::vector<DeviceConfig> devices)
        : line(std::move(options), std::move(devices)),
          wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (!wake) throw std::system_error(errno, std::generic_category(), "eventfd");
        // Comes last because the thread uses line, wake and stopping as soon as it runs.
        start();
    }
    ~Impl() { stop(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void start() {
        stopping = false;
        // The lambda holds this, so the thread must be joined before the Impl goes away; the
        // destructor sees to that through stop.
        thread = std::thread([this] {
            RaiseServingThreadPriority();
            line.serve(stopping, wake.get());
        });
    }
    void nudge() {
        const uint64_t one = 1;
        // The result can be ignored: a non-blocking eventfd refuses the write only when its
        // counter is full, and then it is readable and wakes the thread anyway.
        [[maybe_unused]] const ssize_t ignored = ::write(wake.get(), &one, sizeof one);
    }
    void stop() {
        // Makes a second stop harmless, as when the destructor runs after disconnect has already
        // joined the thread.
        if (!thread.joinable()) return;
        // Set before the nudge, so that the thread finds the flag raised when it wakes.
        stopping = true;
        nudge();
        thread.join();
    }

    std::mutex control;  // plugging in and out
    Line line;
    UniqueFd wake;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

Simulator::Simulator(SimulatorOptions options, std::vector<DeviceConfig> devices)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(devices))) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Simulator::~Simulator() = default;

// This and the other plain forwards do not take control; only release, disconnect and reconnect
// do.
std::filesystem::path Simulator::slavePath() const {
    return impl_->line.slavePath();
}
std::filesystem::path Simulator::portPath() const {
    return impl_->line.portPath();
}
std::size_t Simulator::deviceCount() const {
    return impl_->line.deviceCount();
}

void Simulator::injectFault(std::size_t device, Fault fault) {
    impl_->line.injectFault(device, fault);
}
void Simulator::injectFaultAt(std::size_t request, Fault fault) {
    impl_->line.injectFaultAt(request, fault);
}
std::size_t Simulator::requestsTaken() const {
    return impl_->line.requestsTaken();
}
std::vector<TakenRequest> Simulator::takenRequests() const {
    return impl_->line.takenRequests();
}
void Simulator::clearFaults() {
    impl_->line.clearFaults();
}

DeviceConfig Simulator::device(std::size_t index) const {
    return impl_->line.device(index);
}
void Simulator::setDevice(std::size_t index, DeviceConfig config) {
    impl_->line.setDevice(index, std::move(config));
}

std::vector<ReceivedFrame> Simulator::receivedFrames() const {
    return impl_->line.receivedFrames();
}
std::chrono::nanoseconds Simulator::repliesWireTime() const {
    return impl_->line.repliesWireTime();
}

void Simulator::clearReceived() {
    impl_->line.clearReceived();
}
bool Simulator::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->line.waitForReceived(count, timeout);
}

void Simulator::holdAfter(uint8_t command, std::size_t count) {
    impl_->line.holdAfter(command, count);
}
bool Simulator::waitUntilHeld(std::chrono::milliseconds timeout) const {
    return impl_->line.waitUntilHeld(timeout);
}
void Simulator::release(bool discardPending) {
    // Held through the wait below, so disconnect cannot stop the thread while it still owes the
    // discard; it may block for up to 10 seconds.
    std::lock_guard lock(impl_->control);
    // Unplugged, nothing waits in a pty: the next one is new.
    const bool serving = impl_->thread.joinable();
    // A discard is requested only if a thread is there to carry it out.
    impl_->line.release(discardPending && serving);
    if (!serving) return;
    // The thread may be asleep waiting for input, so it is woken to notice the release.
    impl_->nudge();
    // Done before the caller goes on: a host's next request must not be thrown away with
    // the old ones.
    if (discardPending && !impl_->line.waitForDiscard(std::chrono::seconds(10))) {
        throw std::runtime_error("the line did not discard the held bytes");
    }
}

std::string Simulator::hostileSummary() const {
    return impl_->line.hostileSummary();
}

void Simulator::disconnect() {
    std::lock_guard lock(impl_->control);
    // The thread is joined first, so it is no longer serving the line when unplug takes the pty
    // away.
    impl_->stop();
    impl_->line.unplug();
}

void Simulator::reconnect() {
    std::lock_guard lock(impl_->control);
    // A joinable thread means the line is still plugged in, so a repeated call changes nothing.
    if (impl_->thread.joinable()) return;
    // The new pty must exist before the thread serves it. If this throws, no thread is started and
    // reconnect can be called again.
    impl_->line.plugIn();
    impl_->start();
}

}  // namespace q8sim
