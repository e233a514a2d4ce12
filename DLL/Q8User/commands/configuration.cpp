#include "commands/configuration.h"

#include <algorithm>
#include <span>

#include "commands/exchange.h"
#include "link/encodings.h"
#include "link/frames.h"
#include "link/port_table.h"
#include "link/transaction.h"
#include "platform/clock.h"

namespace q8user::commands {

namespace {

using link::LibraryState;

constexpr uint8_t kSetAngle = 0x84;
constexpr uint8_t kGetAllAngleOffsets = 0x85;
constexpr uint8_t kSetAngleOffset = 0x86;
constexpr uint8_t kGetAllDirections = 0x88;
constexpr uint8_t kSetDirection = 0x89;
constexpr uint8_t kGetDamping = 0x8A;
constexpr uint8_t kSetDamping = 0x8B;
constexpr uint8_t kGetAngleOutputRange = 0x8C;
constexpr uint8_t kSetAngleOutputRange = 0x8D;
constexpr uint8_t kSetBaudRate = 0x8F;
constexpr uint8_t kSetAddress = 0x91;
constexpr uint8_t kSetParity = 0x93;
constexpr uint8_t kSetProtocol = 0x95;

constexpr uint32_t kOffsetsReply = 16;  // Standard lengths; Modbus is two longer
constexpr uint32_t kDirectionsReply = 7;
constexpr uint32_t kDampingReply = 6;
constexpr uint32_t kRangeReply = 5;
constexpr uint32_t kWriteReply = 5;

constexpr uint32_t kWriteTimeoutMs = 300;
constexpr uint32_t kSettleAfterBaudChangeMs = 100;
constexpr uint16_t kMinDamping = 2;
constexpr uint16_t kMaxDamping = 5000;

uint8_t LowByte(int32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// Builds the write request in the port's framing and sends it with the raised write time-out,
// restoring the resting time-out afterwards. Returns the transaction result.
StatusCode WriteTransaction(LibraryState& lib, uint8_t port, uint8_t address, uint8_t code,
                            std::span<const uint8_t> parameters) {
    const bool modbus = link::IsModbus(lib, port);
    const uint32_t requestLength =
        link::BuildWriteRequest(lib.requestBuffer.data(), modbus, address, code, parameters);
    link::SetTimeout(lib, port, kWriteTimeoutMs);
    uint32_t replyLength = link::ReplyLength(modbus, kWriteReply);
    const StatusCode result = link::Send(lib, port, requestLength, lib.requestBuffer.data(),
                                         replyLength, lib.replyBuffer.data());
    link::SetTimeout(lib, port, link::kRestingTimeoutMs);
    return result;
}

// Most writes report the device's status byte once the transaction itself succeeded, in either
// framing: a device that refuses the value keeps its own, and a refusal must never read as done
// (an address the device did not take would send the host looking for it where it is not).
// LastStatus keeps its meaning: 0 after any Modbus reply.
StatusCode WriteWithDeviceStatus(LibraryState& lib, uint8_t port, uint8_t address, uint8_t code,
                                 std::span<const uint8_t> parameters) {
    const StatusCode result = WriteTransaction(lib, port, address, code, parameters);
    if (result != status::kOk) return result;
    return lib.replyBuffer[link::DataOffset(link::IsModbus(lib, port))];
}

// Sends a framing or parity change in the port's current framing under the time-outs in force.
// Returns the transaction result, else the status byte of the reply in either framing: a device
// that refuses the value (3) or the frame (4) keeps its settings, and the host must keep its own.
StatusCode SendSettingsChange(LibraryState& lib, uint8_t port, uint8_t address, uint8_t code,
                              uint8_t value) {
    if (const StatusCode check = link::CheckPort(lib, port); check != status::kOk) return check;
    const bool modbus = link::IsModbus(lib, port);
    const uint8_t parameters[] = {value};
    const uint32_t requestLength =
        link::BuildWriteRequest(lib.requestBuffer.data(), modbus, address, code, parameters);
    uint32_t replyLength = link::ReplyLength(modbus, kWriteReply);
    const StatusCode result = link::Send(lib, port, requestLength, lib.requestBuffer.data(),
                                         replyLength, lib.replyBuffer.data());
    if (result != status::kOk) return result;
    return lib.replyBuffer[link::DataOffset(modbus)];
}

}  // namespace

StatusCode GetAllAngleOffsets(LibraryState& lib, uint8_t port, uint8_t address,
                              std::array<double, 3>& offsets) {
    const uint8_t* data = nullptr;
    const StatusCode result =
        ReadTransaction(lib, port, address, kGetAllAngleOffsets, kOffsetsReply, data);
    if (result == status::kOk)
        for (std::size_t axis = 0; axis < 3; ++axis)
            offsets[axis] = link::DecodeAngle(data + 4 * axis);
    return result;
}

StatusCode GetAllDirections(LibraryState& lib, uint8_t port, uint8_t address,
                            std::array<uint8_t, 3>& directions) {
    const uint8_t* data = nullptr;
    const StatusCode result =
        ReadTransaction(lib, port, address, kGetAllDirections, kDirectionsReply, data);
    if (result == status::kOk) std::copy_n(data, 3, directions.begin());
    return result;
}

StatusCode GetDamping(LibraryState& lib, uint8_t port, uint8_t address, uint16_t& damping) {
    const uint8_t* data = nullptr;
    const StatusCode result = ReadTransaction(lib, port, address, kGetDamping, kDampingReply, data);
    if (result == status::kOk) damping = link::DecodeUnsignedShort(data);
    return result;
}

StatusCode GetAngleOutputRange(LibraryState& lib, uint8_t port, uint8_t address, uint8_t& range) {
    const uint8_t* data = nullptr;
    const StatusCode result =
        ReadTransaction(lib, port, address, kGetAngleOutputRange, kRangeReply, data);
    if (result == status::kOk) range = data[0];
    return result;
}

StatusCode SetAngle(LibraryState& lib, uint8_t port, uint8_t address, int32_t axis, double angle) {
    if (!IsValidAxis(axis)) return status::kInvalidAxis;
    uint8_t parameters[5] = {LowByte(axis)};
    link::EncodeAngle(angle, parameters + 1);
    // The device's status byte is not reported for this command: only the transaction counts.
    return WriteTransaction(lib, port, address, kSetAngle, parameters);
}

StatusCode SetAngleOffset(LibraryState& lib, uint8_t port, uint8_t address, int32_t axis,
                          double offset) {
    if (!IsValidAxis(axis)) return status::kInvalidAxis;
    uint8_t parameters[5] = {LowByte(axis)};
    link::EncodeAngle(offset, parameters + 1);
    return WriteWithDeviceStatus(lib, port, address, kSetAngleOffset, parameters);
}

StatusCode SetDirection(LibraryState& lib, uint8_t port, uint8_t address, uint8_t axis,
                        uint8_t direction) {
    const uint8_t parameters[] = {axis, direction};
    return WriteWithDeviceStatus(lib, port, address, kSetDirection, parameters);
}

StatusCode SetDamping(LibraryState& lib, uint8_t port, uint8_t address, uint16_t damping) {
    uint8_t parameters[2];
    link::EncodeUnsignedShort(std::clamp(damping, kMinDamping, kMaxDamping), parameters);
    return WriteWithDeviceStatus(lib, port, address, kSetDamping, parameters);
}

StatusCode SetAngleOutputRange(LibraryState& lib, uint8_t port, uint8_t address, uint8_t range) {
    const uint8_t parameters[] = {range};
    return WriteWithDeviceStatus(lib, port, address, kSetAngleOutputRange, parameters);
}

StatusCode SetAddress(LibraryState& lib, uint8_t port, uint8_t address, uint8_t deviceType,
                      uint32_t serialNumber, uint8_t newAddress) {
    // The device is named by its address and again by type and serial number, so that only
    // the matching device on a shared line takes the new address.
    uint8_t parameters[6] = {deviceType};
    link::EncodeUnsignedLong(serialNumber, parameters + 1);
    parameters[5] = newAddress;
    return WriteWithDeviceStatus(lib, port, address, kSetAddress, parameters);
}

StatusCode SetBaudRate(LibraryState& lib, uint8_t port, uint8_t address, int32_t baudCode) {
    const auto rate = link::BaudRateOfCode(baudCode);
    if (!rate) return status::kBadParameter;
    const uint8_t parameters[] = {LowByte(baudCode)};
    const StatusCode result = WriteTransaction(lib, port, address, kSetBaudRate, parameters);
    if (result != status::kOk) return result;
    const uint8_t deviceStatus = lib.replyBuffer[link::DataOffset(link::IsModbus(lib, port))];
    if (deviceStatus != 0) return deviceStatus;  // the device keeps its rate; so do we

    // The device answered at the old rate and listens at the new one from now on. The host
    // follows without re-opening; the line always runs without parity after this change.
    lib.commState.baudRate = *rate;
    lib.commState.byteSize = 8;
    lib.commState.parity = platform::kParityNone;
    lib.commState.stopBits = platform::kOneStopBit;
    if (link::ApplyCommState(lib, port) != status::kOk) return status::kCommStateFailed;
    platform::SleepMs(kSettleAfterBaudChangeMs);
    return status::kOk;
}

StatusCode SetProtocol(LibraryState& lib, uint8_t port, uint8_t address, int32_t protocol) {
    // Any nonzero value means Modbus; the device is told 1 so that it agrees with the host
    // (the low byte of 256 would tell it Standard).
    const int32_t framing = protocol != 0 ? 1 : 0;
    const StatusCode result =
        SendSettingsChange(lib, port, address, kSetProtocol, LowByte(framing));
    if (result != status::kOk) return result;  // also a refusal: the host keeps its settings
    return link::OpenPort(lib, port, framing, link::BaudCodeOfRate(lib.commState.baudRate),
                          lib.commState.parity);
}

StatusCode SetParity(LibraryState& lib, uint8_t port, uint8_t address, int32_t parity) {
    const StatusCode result = SendSettingsChange(lib, port, address, kSetParity, LowByte(parity));
    if (result != status::kOk) return result;  // also a refusal: the host keeps its settings
    return link::OpenPort(lib, port, link::GetProtocol(lib, port),
                          link::BaudCodeOfRate(lib.commState.baudRate), LowByte(parity));
}

}  // namespace q8user::commands
