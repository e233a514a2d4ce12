// Configuration: offsets, directions, damping, output range, address and the link settings.
// A write answers one status byte; a refused value leaves the device as it was.
#include <array>

#include "sim/command_table.h"
#include "sim/encodings.h"
#include "sim/line_settings.h"

namespace q8sim {
namespace {

using Reply = std::optional<std::vector<uint8_t>>;
using Params = std::span<const uint8_t>;

constexpr uint16_t kMinDamping = 2;
constexpr uint16_t kMaxDamping = 5000;
constexpr uint8_t kMaxOutputRange = 2;  // three ranges, codes 0..2
constexpr uint8_t kMaxDirection = 1;    // 0 as mounted, 1 reversed
constexpr uint8_t kMaxAddress = 247;

bool isAxis(uint8_t axis) {
    return axis <= 2;
}

// Setting the angle moves the offset with it: the raw reading (angle less offset) stays.
Reply setAngle(DeviceConfig& d, Params p) {
    if (!isAxis(p[0])) return statusReply(kStatusBadParameter);
    const double angle = getAngle(p.subspan(1));
    d.offsets[p[0]] += angle - d.angles[p[0]];
    d.angles[p[0]] = angle;
    return statusReply(kStatusAccepted);
}

Reply getAllAngleOffsets(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    for (double offset : d.offsets) putAngle(data, offset);
    return data;
}

Reply setAngleOffset(DeviceConfig& d, Params p) {
    if (!isAxis(p[0])) return statusReply(kStatusBadParameter);
    const double offset = getAngle(p.subspan(1));
    d.angles[p[0]] += offset - d.offsets[p[0]];
    d.offsets[p[0]] = offset;
    return statusReply(kStatusAccepted);
}

Reply getAllDirections(DeviceConfig& d, Params) {
    return std::vector<uint8_t>(d.directions.begin(), d.directions.end());
}

Reply setDirection(DeviceConfig& d, Params p) {
    if (!isAxis(p[0]) || p[1] > kMaxDirection) return statusReply(kStatusBadParameter);
    d.directions[p[0]] = p[1];
    return statusReply(kStatusAccepted);
}

Reply getDamping(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    putU16(data, d.damping);
    return data;
}

Reply setDamping(DeviceConfig& d, Params p) {
    const uint16_t damping = getU16(p);
    if (damping < kMinDamping || damping > kMaxDamping) return statusReply(kStatusBadParameter);
    d.damping = damping;
    return statusReply(kStatusAccepted);
}

Reply getAngleOutputRange(DeviceConfig& d, Params) {
    return std::vector<uint8_t>{d.outputRange};
}

Reply setAngleOutputRange(DeviceConfig& d, Params p) {
    if (p[0] > kMaxOutputRange) return statusReply(kStatusBadParameter);
    d.outputRange = p[0];
    return statusReply(kStatusAccepted);
}

// The link settings change after the reply has gone out in the old ones: the device model
// builds the reply from the settings it had when the request came.
Reply setBaudRate(DeviceConfig& d, Params p) {
    if (!bitsPerSecond(p[0])) return statusReply(kStatusBadParameter);
    d.baudCode = p[0];
    return statusReply(kStatusAccepted);
}

Reply setParity(DeviceConfig& d, Params p) {
    if (p[0] > kParitySpace) return statusReply(kStatusBadParameter);
    d.parity = p[0];
    return statusReply(kStatusAccepted);
}

Reply setProtocol(DeviceConfig& d, Params p) {
    if (p[0] > 1) return statusReply(kStatusBadParameter);
    d.protocol = p[0];
    return statusReply(kStatusAccepted);
}

// Only the device named by type and serial number takes the address; the others keep silent, so
// that two devices sharing an address can be told apart.
Reply setAddress(DeviceConfig& d, Params p) {
    if (p[0] != d.deviceType || getU32(p.subspan(1)) != d.serialNumber) return std::nullopt;
    const uint8_t address = p[5];
    if (address == 0 || address == 0x7E || address > kMaxAddress) {
        return statusReply(kStatusAddressOutOfRange);
    }
    d.address = address;
    return statusReply(kStatusAccepted);
}

constexpr std::array<Command, 13> kConfigurationCommands{{
    {0x84, CommandForm::Write, 5, setAngle},
    {0x85, CommandForm::Read, 0, getAllAngleOffsets},
    {0x86, CommandForm::Write, 5, setAngleOffset},
    {0x88, CommandForm::Read, 0, getAllDirections},
    {0x89, CommandForm::Write, 2, setDirection},
    {0x8A, CommandForm::Read, 0, getDamping},
    {0x8B, CommandForm::Write, 2, setDamping},
    {0x8C, CommandForm::Read, 0, getAngleOutputRange},
    {0x8D, CommandForm::Write, 1, setAngleOutputRange},
    {0x8F, CommandForm::Write, 1, setBaudRate},
    {0x91, CommandForm::Write, 6, setAddress},
    {0x93, CommandForm::Write, 1, setParity},
    {0x95, CommandForm::Write, 1, setProtocol},
}};

}  // namespace

std::span<const Command> configurationCommands() {
    return kConfigurationCommands;
}

}  // namespace q8sim
