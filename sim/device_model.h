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

// A request as the device took it: addressed to it, at its settings, a command it knows.
struct TakenCommand {
    uint8_t address;  // as the request named it (the device's own, 126 or 0)
    uint8_t command;
    bool isWrite;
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
    // `strike`: a fault that hits this one request on top of the armed ones (its command and
    // times do not count).
    std::optional<DeviceReply> handle(std::span<const uint8_t> request, const LineSettings& seen,
                                      const Fault* strike = nullptr);
    // What handle() would take the request for; nullopt when it would ignore it (a fault that
    // swallows it does not matter here: the device got it).
    std::optional<TakenCommand> recognise(std::span<const uint8_t> request,
                                          const LineSettings& seen) const;

    // Live values: let angles and temperature drift by `elapsed` more of their slow motion.
    void advance(std::chrono::duration<double> elapsed);

  private:
    struct Match {
        const Command* command;
        std::span<const uint8_t> params;
    };
    std::optional<Match> lookUp(const ParsedRequest& request) const;
    // The request parsed and matched, when it is for this device at these settings.
    std::optional<std::pair<ParsedRequest, Match>> accept(std::span<const uint8_t> request,
                                                          const LineSettings& seen) const;
    bool addressedHere(uint8_t address, const Command& command) const;

    DeviceConfig config_;
    FaultSet faults_;
    LiveValues live_;
    std::vector<Command> commands_;
};

}  // namespace q8sim

#endif
