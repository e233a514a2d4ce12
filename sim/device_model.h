// One simulated device, pure: a request's bytes and the line settings it came at go in, the reply
// bytes and how long after the request they leave come out. No I/O, no clock.
#ifndef Q8SIM_DEVICE_MODEL_H
#define Q8SIM_DEVICE_MODEL_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/command_table.h"
#include "sim/faults.h"
#include "sim/frames.h"
#include "sim/line_settings.h"
#include "sim/live_values.h"
#include "sim/simulator.h"

namespace q8sim {

struct DeviceReply {
    std::vector<uint8_t> bytes;
    std::chrono::milliseconds delay{0};  // after the request has been received
    LineSettings settings;               // the settings it is sent in (those of the request)
};

class DeviceModel {
  public:
    explicit DeviceModel(DeviceConfig config);

    const DeviceConfig& config() const { return config_; }
    void setConfig(DeviceConfig config) { config_ = std::move(config); }
    void injectFault(const Fault& fault) { faults_.add(fault); }
    void clearFaults() { faults_.clear(); }

    // The settings the device listens and answers in.
    LineSettings lineSettings() const;
    Framing framing() const;

    // One complete request as it arrived at `seen`. Nothing comes back when the request is not
    // for this device, arrived at other line settings or framing, cannot be parsed, fails its
    // CRC (Modbus), or a fault swallows it. A Standard write with a wrong checksum addressed to
    // the device is answered with status 4: the device recognised its address and command and
    // reports why it did nothing.
    std::optional<DeviceReply> handle(std::span<const uint8_t> request, const LineSettings& seen);

    // Live values: let angles and temperature drift by `elapsed` more of their slow motion.
    void advance(std::chrono::duration<double> elapsed);

  private:
    struct Match {
        const Command* command;
        std::span<const uint8_t> params;
    };
    std::optional<Match> lookUp(const ParsedRequest& request) const;
    bool addressedHere(uint8_t address, const Command& command) const;

    DeviceConfig config_;
    FaultSet faults_;
    LiveValues live_;
    std::vector<Command> commands_;
};

}  // namespace q8sim

#endif
