#include "device/angles_probe.h"

#include <array>

namespace q8 {

namespace {

constexpr std::uint8_t kGetAllAngles = 0x80;
constexpr std::uint8_t kModbusFunction = 0x6E;
constexpr std::uint32_t kStandardReplyLength = 18;
constexpr std::uint32_t kModbusReplyLength = 20;  // the CRC is a byte longer than the checksum

}  // namespace

AnglesProbeResult SendAnglesProbe(DeviceLibraryApi& library, std::uint8_t port,
                                  std::uint8_t address, std::int32_t protocol) {
    std::array<std::uint8_t, 6> request{};
    std::uint32_t requestLength = 0;
    std::uint32_t replyLength = 0;
    if (protocol == 0) {
        request = {address, 0x01, kGetAllAngles};
        requestLength = 3;
        replyLength = kStandardReplyLength;
    } else {
        request = {address, kModbusFunction, 0x03, kGetAllAngles};
        library.UpdateCRC(request.data(), 4);
        requestLength = 6;
        replyLength = kModbusReplyLength;
    }
    std::array<std::uint8_t, kModbusReplyLength> reply{};
    const Q8StatusCode status =
        library.Q8_Send(port, requestLength, request.data(), &replyLength, reply.data());
    return {status, replyLength};
}

}  // namespace q8
