// One simulated line: a pty published as COM<n>, the devices on it, the stream of requests cut
// into frames, and the replies written back in their time. serve() runs the line until asked to
// stop; everything else may be called from any thread.
#ifndef Q8SIM_LINE_H
#define Q8SIM_LINE_H

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/device_model.h"
#include "sim/frame_splitter.h"
#include "sim/hostile_line.h"
#include "sim/port_link.h"
#include "sim/pty.h"
#include "sim/simulator.h"
#include "sim/transmitter.h"

namespace q8sim {

class Line {
  public:
    Line(SimulatorOptions options, std::vector<DeviceConfig> devices);  // plugged in
    ~Line();

    // Serves until `stop` is set; `wakeFd` becomes readable to interrupt the wait.
    void serve(const std::atomic<bool>& stop, int wakeFd);

    void plugIn();  // a new pty, published under the port name (no-op when plugged in)
    void unplug();  // close the pty and remove the port name; only while serve() is not running

    std::filesystem::path slavePath() const;
    std::filesystem::path portPath() const;
    std::size_t deviceCount() const;
    void injectFault(std::size_t device, const Fault& fault);
    void injectFaultAt(std::size_t request, const Fault& fault);
    void clearFaults();
    std::size_t requestsTaken() const;
    std::vector<TakenRequest> takenRequests() const;
    DeviceConfig device(std::size_t index) const;
    void setDevice(std::size_t index, DeviceConfig config);
    std::vector<ReceivedFrame> receivedFrames() const;
    void clearReceived();
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    std::string hostileSummary() const;
    void holdAfter(uint8_t command, std::size_t count);
    bool waitUntilHeld(std::chrono::milliseconds timeout) const;
    // The serving thread must be woken to see it; it discards on its next round.
    void release(bool discardPending);
    bool waitForDiscard(std::chrono::milliseconds timeout) const;  // true: discarded
    std::chrono::nanoseconds repliesWireTime() const { return repliesWireTime_.load(); }

  private:
    void readHost(Clock::time_point now);
    void dispatch(const LineFrame& frame);
    void log(const LineFrame& frame);
    const Fault* countTaken(const LineFrame& frame);
    void countTowardsHold(uint8_t command);
    void discardHostBytes();
    void writeDue(Clock::time_point now);
    std::optional<Clock::time_point> nextWake() const;
    DeviceModel& model(std::size_t index);
    const DeviceModel& model(std::size_t index) const;

    const SimulatorOptions options_;
    std::optional<Pty> pty_;
    std::unique_ptr<PortLink> link_;
    FrameSplitter splitter_;
    Transmitter transmitter_;
    Clock::time_point receiveWireFree_{};  // pacing: when the last request has fully arrived
    Clock::time_point lastAdvance_;
    Clock::time_point hostAbsentUntil_{};        // after a hang-up: look again only then
    std::optional<Hostility> hostility_;         // a hostile line (guarded by mutex_)
    bool vanishPending_ = false;                 // a hostile line is to go away now
    std::optional<Clock::time_point> returnAt_;  // and is back at this time

    std::atomic<std::chrono::nanoseconds> repliesWireTime_{std::chrono::nanoseconds(0)};

    mutable std::mutex mutex_;  // guards devices_, received_ and slavePath_
    mutable std::condition_variable received_changed_;
    std::vector<DeviceModel> devices_;
    std::vector<ReceivedFrame> received_;
    std::map<std::size_t, Fault> strikes_;  // by the index of the request they strike
    std::size_t requestsTaken_ = 0;
    std::vector<TakenRequest> taken_;
    std::filesystem::path slavePath_;

    struct Hold {
        uint8_t command = 0;
        std::size_t remaining = 0;
    };
    std::optional<Hold> hold_;                 // counting down to a hold (guarded by mutex_)
    std::atomic<bool> held_{false};            // the line reads nothing from the host
    std::atomic<bool> discardPending_{false};  // on release: drop what the host wrote meanwhile
};

}  // namespace q8sim

#endif
