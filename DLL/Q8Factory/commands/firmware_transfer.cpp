// Firmware transfer: enable the flash commands, erase, send the image in unacknowledged packets
// and check the device's sum of it, restart the device.
#include <chrono>
#include <cstdint>
#include <thread>

#include "Q8Factory.h"
#include "commands/command_codes.h"
#include "link/boundary.h"
#include "link/factory_state.h"
#include "link/frames.h"

using namespace q8factory;

namespace {

constexpr uint32_t kImageBytesPerPacket = 4;
constexpr uint32_t kPacketLength = 3 + kImageBytesPerPacket + 1;  // address, 0x06, 0xB0, data, sum
constexpr uint8_t kPacketLengthByte = kImageBytesPerPacket + 2;
// Address, length, echo, the 24-bit image sum (high byte first), checksum.
constexpr uint32_t kVerificationReplyLength = 7;
// The device needs a moment after the last packet before it reports its sum.
constexpr auto kVerificationPause = std::chrono::milliseconds(100);

// Sends all packets of the image; adds the image bytes up as they go.
Q8StatusCode sendImage(uint8_t port, uint8_t address, const uint8_t* image, uint32_t& sum) {
    auto& packet = factoryState().request;
    packet[0] = address;
    packet[1] = kPacketLengthByte;
    packet[2] = kFirmwarePacket;
    for (uint32_t i = 0; i < Q8_FIRMWARE_IMAGE_SIZE; ++i) {
        packet[3 + i % kImageBytesPerPacket] = image[i];
        sum += image[i];
        if (i % kImageBytesPerPacket == kImageBytesPerPacket - 1) {
            UpdateCheckSum(packet.data(), kPacketLength - 1);
            // No reply, no pause: the next packet follows as soon as this one is written.
            const Q8StatusCode result = sendWriteOnly(port, kPacketLength);
            if (result != 0) return result;
        }
    }
    return 0;
}

bool replyCarriesSum(const uint8_t* reply, uint32_t sum) {
    return reply[3] == static_cast<uint8_t>(sum >> 16) &&
           reply[4] == static_cast<uint8_t>(sum >> 8) && reply[5] == static_cast<uint8_t>(sum);
}

}  // namespace

extern "C" {

Q8StatusCode Q8_EnableFirmwareUpdate(uint8_t port, uint8_t address) {
    return guarded([&]() -> Q8StatusCode {
        return writeTransaction(port, buildWriteRequest(address, kEnableFirmwareUpdate),
                                kWriteWindow);
    });
}

Q8StatusCode Q8_EraseFlash(uint8_t port, uint8_t address) {
    return guarded([&]() -> Q8StatusCode {
        return writeTransaction(port, buildWriteRequest(address, kEraseFlash), kWriteWindow);
    });
}

Q8StatusCode Q8_UpdateFirmware(uint8_t port, uint8_t address, const uint8_t* image) {
    if (!allPresent(image)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        // The packets are not answered, so nothing clears the input before the sum is read: a
        // reply the line sent twice (the erase's) would be taken for it.
        discardWaitingInput(port);
        uint32_t sum = 0;
        const Q8StatusCode sent = sendImage(port, address, image, sum);
        if (sent != 0) return sent;

        std::this_thread::sleep_for(kVerificationPause);
        auto& state = factoryState();
        uint32_t received = kVerificationReplyLength;
        const Q8StatusCode read = state.user.read(port, &received, state.reply.data());
        if (read != 0) return read;
        // Only the sum bytes decide; the reply's own checksum is not examined.
        if (received < kVerificationReplyLength) return Q8_STATUS_NO_DATA;
        return replyCarriesSum(state.reply.data(), sum) ? Q8_STATUS_OK : Q8_STATUS_COMMAND_FAILED;
    });
}

Q8StatusCode Q8_ResetDevice(uint8_t port, uint8_t address) {
    return guarded([&]() -> Q8StatusCode {
        // The device restarts at once and does not answer.
        return sendWriteOnly(port, buildWriteRequest(address, kResetDevice));
    });
}

}  // extern "C"
