// Flash update: enable the flash commands, erase, take the image in unanswered packets and report
// its sum, restart. After a restart with a complete new image the device answers as a freshly
// updated device does: address 127, 9600 bit/s, Standard framing, no parity, serial number 1,
// and the device type and version of the image's header.
#include <array>
#include <numeric>

#include "sim/command_table.h"
#include "sim/firmware_image.h"

namespace q8sim {
namespace {

using Reply = std::optional<std::vector<uint8_t>>;
using Params = std::span<const uint8_t>;

constexpr uint8_t kStatusEraseFailed = 7;
constexpr uint8_t kStatusProgrammingFailed = 8;
constexpr std::size_t kPacketBytes = 4;

constexpr uint8_t kFreshAddress = 127;
constexpr int kFreshBaudCode = 4;  // 9600 bit/s
constexpr uint32_t kFreshSerialNumber = 1;

// The erase takes the calibration tables and the user configuration with the old firmware; the
// factory settings live elsewhere and stay.
void eraseConfiguration(DeviceConfig& d) {
    const DeviceConfig defaults;
    d.factory.calibrationTables = {};
    for (std::size_t axis = 0; axis < d.offsets.size(); ++axis) {
        d.angles[axis] -= d.offsets[axis];  // the angles lose their offsets
    }
    d.offsets = defaults.offsets;
    d.directions = defaults.directions;
    d.damping = defaults.damping;
    d.outputRange = defaults.outputRange;
}

void startNewFirmware(DeviceConfig& d) {
    const std::optional<FirmwareHeader> header = readFirmwareHeader(d.firmware.received);
    if (header) {
        d.deviceType = header->deviceType;
        d.version = header->version;
    } else {
        d.version = kUnknownFirmwareVersion;
    }
    d.address = kFreshAddress;
    d.baudCode = kFreshBaudCode;
    d.parity = 0;
    d.protocol = 0;
    d.serialNumber = kFreshSerialNumber;
}

Reply enableFirmwareUpdate(DeviceConfig& d, Params) {
    if (d.firmwareFaults.programmingFails) return statusReply(kStatusProgrammingFailed);
    d.firmware.flashCommandsEnabled = true;
    return statusReply(kStatusAccepted);
}

Reply eraseFlash(DeviceConfig& d, Params) {
    if (!d.firmware.flashCommandsEnabled) return statusReply(kStatusNotAccepted);
    if (d.firmwareFaults.eraseRefused) return statusReply(kStatusEraseFailed);
    eraseConfiguration(d);
    d.firmware.erased = true;
    d.firmware.received.clear();
    d.firmware.received.reserve(kFirmwareImageSize);
    return statusReply(kStatusAccepted);
}

// Packets are never answered; the one that completes the image brings the 24-bit sum of all
// image bytes, high byte first. Packets outside an erased flash are dropped.
Reply firmwarePacket(DeviceConfig& d, Params p) {
    FirmwareState& firmware = d.firmware;
    if (!firmware.erased || firmware.received.size() >= kFirmwareImageSize) return std::nullopt;
    firmware.received.insert(firmware.received.end(), p.begin(), p.begin() + kPacketBytes);
    if (firmware.received.size() < kFirmwareImageSize) return std::nullopt;
    uint32_t sum = std::accumulate(firmware.received.begin(), firmware.received.end(), 0U);
    if (d.firmwareFaults.wrongSum) ++sum;
    return std::vector<uint8_t>{static_cast<uint8_t>(sum >> 16), static_cast<uint8_t>(sum >> 8),
                                static_cast<uint8_t>(sum)};
}

// Restarts without a word. A device whose flash was erased starts the new image if it came
// whole, and has nothing to run otherwise.
Reply resetDevice(DeviceConfig& d, Params) {
    FirmwareState& firmware = d.firmware;
    firmware.flashCommandsEnabled = false;
    if (d.firmwareFaults.silentAfterReset) {
        firmware.halted = true;
    } else if (firmware.erased) {
        firmware.erased = false;
        if (firmware.received.size() == kFirmwareImageSize) {
            startNewFirmware(d);
        } else {
            firmware.halted = true;
        }
    }
    return std::nullopt;
}

// Erasing the flash takes the device a while: longer than a host's resting time-out.
constexpr std::chrono::milliseconds kEraseTime{150};

constexpr std::array<Command, 4> kFirmwareCommands{{
    {0xAE, CommandForm::Write, 0, enableFirmwareUpdate},
    {0xAF, CommandForm::Write, 0, eraseFlash, false, false, true, kEraseTime},
    {0xB0, CommandForm::Write, kPacketBytes, firmwarePacket, false, false,
     /*reportsBadChecksum=*/false},
    {0xB1, CommandForm::Write, 0, resetDevice, false, false, /*reportsBadChecksum=*/false},
}};

}  // namespace

std::span<const Command> firmwareCommands() {
    return kFirmwareCommands;
}

}  // namespace q8sim
