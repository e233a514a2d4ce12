/*
 * Sends the read commands of the device and decodes the big-endian reply data into doubles,
 * integers and byte arrays. The measurement reads go through ReadTransaction, while the identity
 * read and the address ping build their request and call Send themselves. All of them use the
 * request and reply buffers in LibraryState, so one call must finish before the next begins. The
 * ping alone can collect several replies to one request, and it writes straight into arrays owned
 * by the caller.
 */
#include "commands/measurement.h"

#include <algorithm>

#include "commands/exchange.h"
#include "link/encodings.h"
#include "link/frames.h"
#include "link/port_table.h"
#include "link/transaction.h"

namespace q8user::commands {

namespace {

using link::LibraryState;

constexpr uint8_t kGetAllAngles = 0x80;
constexpr uint8_t kGetAngleAxis0 = 0x81;
constexpr uint8_t kGetAllData = 0x87;
constexpr uint8_t kGetDeviceInfo = 0x8E;
constexpr uint8_t kPingAddress = 0x90;

// Each length is the 3 bytes before the data, the data and 1 checksum byte: 3 + 3 * 4 + 2 + 1 = 18
// here. The decode offsets below rely on the same layout.
constexpr uint32_t kAllAnglesReply = 18;  // Standard lengths; Modbus is two longer
constexpr uint32_t kAngleReply = 8;
constexpr uint32_t kAllDataReply = 34;
constexpr uint32_t kDeviceInfoReply = 22;
constexpr uint32_t kPingReply = 9;

constexpr uint32_t kBroadcastTimeoutMs = 300;
constexpr uint32_t kBroadcastWaitMs = 500;

bool IsBroadcast(uint8_t address) {
    return address == 0 || address == link::kAnyDevice;
}

}  // namespace

StatusCode GetAllAngles(LibraryState& lib, uint8_t port, uint8_t address, AllAngles& out) {
    const uint8_t* data = nullptr;
    const StatusCode result =
        ReadTransaction(lib, port, address, kGetAllAngles, kAllAnglesReply, data);
    if (result != status::kOk) return result;
    for (std::size_t axis = 0; axis < 3; ++axis)
        out.angles[axis] = link::DecodeAngle(data + 4 * axis);
    out.temperature = link::DecodeTemperature(data + 12);
    return result;
}

StatusCode GetAngle(LibraryState& lib, uint8_t port, uint8_t address, int32_t axis, double& angle) {
    if (!IsValidAxis(axis)) return status::kInvalidAxis;
    // The three axis codes are consecutive, so axis 2 gives 0x81 + 2 = 0x83; the range check above
    // keeps the sum within these codes.
    const auto code = static_cast<uint8_t>(kGetAngleAxis0 + axis);
    const uint8_t* data = nullptr;
    const StatusCode result = ReadTransaction(lib, port, address, code, kAngleReply, data);
    if (result == status::kOk) angle = link::DecodeAngle(data);
    return result;
}

StatusCode GetAllData(LibraryState& lib, uint8_t port, uint8_t address, AllData& out) {
    const uint8_t* data = nullptr;
    const StatusCode result = ReadTransaction(lib, port, address, kGetAllData, kAllDataReply, data);
    if (result != status::kOk) return result;
    for (std::size_t axis = 0; axis < 3; ++axis)
        out.angles[axis] = link::DecodeAngle(data + 4 * axis);
    // The three 4-byte angles take bytes 0 to 11, the temperature 12 and 13, the accelerations 14
    // to 25 and the last value 26 to 29.
    out.temperature = link::DecodeTemperature(data + 12);
    for (std::size_t axis = 0; axis < 3; ++axis)
        out.accelerations[axis] = link::DecodeAcceleration(data + 14 + 4 * axis);
    out.extra = link::DecodeUnsignedLong(data + 26);
    return result;
}

StatusCode GetDeviceInfo(LibraryState& lib, uint8_t port, uint8_t address, DeviceInfo& out) {
    const bool modbus = link::IsModbus(lib, port);
    const uint32_t requestLength =
        link::BuildReadRequest(lib.requestBuffer.data(), modbus, address, kGetDeviceInfo);
    // The port is not checked here: an invalid or closed one makes this call return an error,
    // which is ignored.
    link::SetTimeout(lib, port, link::kRestingTimeoutMs);  // a failure shows in the send
    uint32_t replyLength = link::ReplyLength(modbus, kDeviceInfoReply);
    const StatusCode result = link::Send(lib, port, requestLength, lib.requestBuffer.data(),
                                         replyLength, lib.replyBuffer.data());
    if (result != status::kOk) return result;
    const uint8_t* data = lib.replyBuffer.data() + link::DataOffset(modbus);
    out.serialNumber = link::DecodeUnsignedLong(data);
    std::copy_n(data + 4, out.version.size(), out.version.begin());
    std::copy_n(data + 10, out.productId.size(), out.productId.begin());
    out.calibrationStatus = link::DecodeUnsignedShort(data + 16);
    return result;
}

// On entry count is the capacity that all three target arrays must have. It changes only when a
// short read ends the collection; entries stored before a bad reply stay in the arrays although
// the result is an error.
StatusCode PingAddress(LibraryState& lib, uint8_t port, uint8_t address, const PingTargets& targets,
                       uint8_t& count) {
    lib.lastStatus = 0;
    const bool modbus = link::IsModbus(lib, port);
    const uint32_t requestLength =
        link::BuildReadRequest(lib.requestBuffer.data(), modbus, address, kPingAddress);
    if (IsBroadcast(address)) link::SetTimeout(lib, port, kBroadcastTimeoutMs);

    uint32_t writeOnly = 0;  // also starts the transaction time
    // The zero length and null buffer leave the replies to the loop below.
    StatusCode result =
        link::Send(lib, port, requestLength, lib.requestBuffer.data(), writeOnly, nullptr);
    // Tested after the send, so a zero capacity still puts the request on the line, and its status
    // replaces that of the send.
    if (count == 0) {
        result = status::kBadParameter;
    } else if (result == status::kOk) {
        // Several devices may answer one after the other: collect reply after reply, each
        // checked on its own, until the capacity is reached or the line goes quiet.
        const uint32_t length = link::ReplyLength(modbus, kPingReply);
        const uint32_t offset = link::DataOffset(modbus);
        uint8_t* reply = lib.replyBuffer.data();
        uint8_t taken = 0;
        for (;;) {
            // The result is ignored because the byte count of the read decides whether a reply
            // came.
            if (IsBroadcast(address)) link::WaitOnCom(lib, port, length, kBroadcastWaitMs);
            const platform::IoResult got = lib.portTable[port]->Read(reply, length);
            lib.lastReadCount = got.count;
            // With capacity 5 and two answers, the third read falls short and count becomes 2 with
            // kOk; with no answer it becomes 0 with kNoData.
            if (got.count < length) {
                result = taken == 0 ? status::kNoData : status::kOk;
                count = taken;
                break;
            }
            if (!link::ValidateReply(lib, modbus, reply, length)) {
                result = status::kBadCheck;  // count keeps the caller's capacity
                break;
            }
            targets.addresses[taken] = reply[0];
            targets.deviceTypes[taken] = reply[offset];
            targets.serialNumbers[taken] = link::DecodeUnsignedLong(reply + offset + 1);
            ++taken;
            // A full array leaves count as it was, already the right number, and stops before a
            // read could store past the end.
            if (taken == count) break;
        }
        link::StopTransactionTimer(lib);
    }
    // Reached on every path, so the longer broadcast time-out does not stay on the port.
    link::SetTimeout(lib, port, link::kRestingTimeoutMs);
    return result;
}

}  // namespace q8user::commands
