// Measurement and identity: the read commands a host polls.
#include <array>

#include "sim/command_table.h"
#include "sim/encodings.h"

namespace q8sim {
namespace {

using Reply = std::optional<std::vector<uint8_t>>;
using Params = std::span<const uint8_t>;

// Appends exactly six bytes whatever the length, so the fields that follow keep their offsets:
// "1.2" gains three spaces, and "1.2.345" loses its last character.
void putText6(std::vector<uint8_t>& out, const std::string& text) {
    for (std::size_t i = 0; i < 6; ++i) {
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{' '});
    }
}

// The order of the put calls is the order of the fields in the reply, with the angles in axis
// order and the temperature last.
Reply getAllAngles(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    for (double angle : d.angles) putAngle(data, angle);
    putTemperature(data, d.temperature);
    return data;
}

// The axis is a template argument because the table's handlers receive no axis number; each
// instantiation is a separate function with the common signature.
template <std::size_t Axis>
Reply readAxisAngle(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    putAngle(data, d.angles[Axis]);
    return data;
}

// Starts with the same fields as getAllAngles, so a change to that shared part has to be made in
// both.
Reply getAllData(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    for (double angle : d.angles) putAngle(data, angle);
    putTemperature(data, d.temperature);
    for (double acceleration : d.accelerations) putAcceleration(data, acceleration);
    putU32(data, d.extra);
    return data;
}

Reply getDeviceInfo(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    putU32(data, d.serialNumber);
    putText6(data, d.version);
    putText6(data, d.productId);
    putU16(data, d.calibrationStatus);
    return data;
}

Reply pingAddress(DeviceConfig& d, Params) {
    std::vector<uint8_t> data{d.deviceType};
    putU32(data, d.serialNumber);
    return data;
}

// Every handler here returns data, never nullopt, and ignores its parameters.
constexpr std::array<Command, 7> kMeasurementCommands{{
    {0x80, CommandForm::Read, 0, getAllAngles},
    {0x81, CommandForm::Read, 0, readAxisAngle<0>},
    {0x82, CommandForm::Read, 0, readAxisAngle<1>},
    {0x83, CommandForm::Read, 0, readAxisAngle<2>},
    {0x87, CommandForm::Read, 0, getAllData},
    {0x8E, CommandForm::Read, 0, getDeviceInfo},
    {0x90, CommandForm::Read, 0, pingAddress, /*answersInTurn=*/true,
     /*answersAtBroadcastAddress=*/true},
}};

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const Command> measurementCommands() {
    return kMeasurementCommands;
}

}  // namespace q8sim
