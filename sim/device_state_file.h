// A line's devices kept in a text file between runs of q8sim, so that a demonstration device
// keeps its address, settings, serial number and calibration tables. One "key=value" per line,
// keys "device.<n>.<field>"; blank lines and lines starting with '#' are ignored. Fields left out
// keep the defaults of DeviceConfig. An update in progress and the fault switches are not kept:
// starting q8sim again is like switching the devices off and on.
#ifndef Q8SIM_DEVICE_STATE_FILE_H
#define Q8SIM_DEVICE_STATE_FILE_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulator.h"

namespace q8sim {

std::string formatDeviceState(const std::vector<DeviceConfig>& devices);
// Throws std::invalid_argument naming the line that is wrong.
std::vector<DeviceConfig> parseDeviceState(std::string_view text);

// nullopt when the file does not exist; throws std::runtime_error when it cannot be read or
// std::invalid_argument when its contents are wrong.
std::optional<std::vector<DeviceConfig>> loadDeviceState(const std::filesystem::path& file);
// Writes a new file next to the old one and renames it over it, so that a crash never leaves
// half a file. Throws std::runtime_error when that fails.
void saveDeviceState(const std::filesystem::path& file, const std::vector<DeviceConfig>& devices);

}  // namespace q8sim

#endif
