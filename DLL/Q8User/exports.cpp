// The C interface: thin wrappers that check their arguments, call the core and turn every
// outcome into a status code. No exception leaves this file.
#include <algorithm>
#include <array>

#include "Q8User.h"
#include "commands/configuration.h"
#include "commands/measurement.h"
#include "library.h"
#include "link/encodings.h"
#include "link/integrity.h"
#include "link/port_table.h"
#include "link/transaction.h"

namespace {

using q8user::State;
using q8user::StatusCode;
namespace status = q8user::status;
namespace link = q8user::link;
namespace commands = q8user::commands;

// What a call reports if the core fails in a way it has no code for (out of memory).
constexpr StatusCode kFaultOnOpen = status::kOpenFailed;
// PingAddress also returns kNoData when no device answers, so a caller cannot tell an internal
// fault from silence by this code alone.
constexpr StatusCode kFaultOnTransfer = status::kNoData;

// Runs body at once and passes its status through; anything thrown is replaced by onFault.
// Exceptions must not cross into C callers, so each wrapper whose core call may throw goes through
// here with the code that suits its operation. The bodies capture by reference, which holds
// because they finish before the wrapper returns.
template <typename Body>
StatusCode Guarded(StatusCode onFault, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFault;
    }
}

// Folds the null tests with &&, so a single null pointer makes the result false. It tells only
// that the pointers are not null, not that enough room lies behind them.
template <typename... Pointers>
bool AllPresent(const Pointers*... pointers) noexcept {
    return ((pointers != nullptr) && ...);
}

}  // namespace

extern "C" {

/* Port table and serial link */

Q8StatusCode Q8_InitCommSettingProtocolAndParity(uint8_t port, int32_t protocol, int32_t baudCode,
                                                 uint8_t parity) {
    // The other two opening functions end up here, so a change to how a port is opened belongs in
    // this call or in the core.
    return Guarded(kFaultOnOpen,
                   [&] { return link::OpenPort(State(), port, protocol, baudCode, parity); });
}

// Opens with parity code 0; a caller who needs another parity uses the longer form.
Q8StatusCode Q8_InitCommSettingProtocol(uint8_t port, int32_t protocol, int32_t baudCode) {
    return Q8_InitCommSettingProtocolAndParity(port, protocol, baudCode, 0);
}

// Shortest form: protocol 0 and parity 0, so Q8_InitComm(3, b) equals
// Q8_InitCommSettingProtocolAndParity(3, 0, b, 0).
Q8StatusCode Q8_InitComm(uint8_t port, int32_t baudCode) {
    return Q8_InitCommSettingProtocolAndParity(port, 0, baudCode, 0);
}

// Uses the transfer fault code, not the one for opening, if the core throws.
Q8StatusCode Q8_CloseComm(uint8_t port) {
    return Guarded(kFaultOnTransfer, [&] { return link::ClosePort(State(), port); });
}

Q8StatusCode Q8_SetTimeout(uint8_t port, uint32_t milliseconds) {
    // Here, in Purge and in Q8_WaitOnCom the fault code names the step that failed, so a caller
    // can tell these from a failed transfer.
    return Guarded(status::kTimeoutsFailed,
                   [&] { return link::SetTimeout(State(), port, milliseconds); });
}

Q8StatusCode Purge(uint8_t port) {
    return Guarded(status::kPurgeFailed, [&] { return link::Purge(State(), port); });
}

Q8StatusCode Q8_WaitOnCom(uint8_t port, uint32_t count, uint32_t timeoutMs) {
    return Guarded(status::kClearErrorFailed,
                   [&] { return link::WaitOnCom(State(), port, count, timeoutMs); });
}

// Returns the protocol number itself and not a status, so the result must not be compared with the
// status codes. It has no Guarded around it, so the core function must not throw.
int32_t Q8_GetProtocol(uint8_t port) {
    return link::GetProtocol(State(), port);
}

// Reads the value kept in the shared state. It belongs to the library and not to a port, so a
// later transaction on another port may replace it.
double Q8_GetLastTransactionTime(void) {
    return State().timing.lastTransactionTime;
}

/* Frame integrity */

void UpdateCheckSum(uint8_t* buffer, uint32_t length) {
    // There is no status to return, so a null buffer is silently ignored. The same holds for
    // UpdateCRC and the encoders below.
    if (buffer != nullptr) link::UpdateCheckSum(buffer, length);
}

int32_t IsCheckSumValid(const uint8_t* buffer, uint32_t index) {
    // The && binds tighter than the ?:, so a null buffer yields 0 without being read, and the
    // answer is exactly 1 or 0 for C callers.
    return buffer != nullptr && link::IsCheckSumValid(buffer, index) ? 1 : 0;
}

void UpdateCRC(uint8_t* buffer, uint32_t length) {
    if (buffer != nullptr) link::UpdateCRC(buffer, length);
}

// A null buffer counts as invalid, the same answer as for a frame whose check fails.
int32_t IsCRCValid(const uint8_t* buffer, uint32_t length) {
    return buffer != nullptr && link::IsCRCValid(buffer, length) ? 1 : 0;
}

/* Transactions */

Q8StatusCode Q8_Send(uint8_t port, uint32_t requestLength, const uint8_t* request,
                     uint32_t* replyLength, uint8_t* reply) {
    // replyLength is tested first because the last condition reads through it. A null request is
    // accepted with length 0, and a null reply with *replyLength 0, which is the way to write
    // without reading.
    if (replyLength == nullptr || (request == nullptr && requestLength > 0) ||
        (reply == nullptr && *replyLength > 0))
        return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        return link::Send(State(), port, requestLength, request, *replyLength, reply);
    });
}

Q8StatusCode Q8_Read(uint8_t port, uint32_t* count, uint8_t* buffer) {
    // As in Q8_Send, a null buffer is accepted only when no bytes are asked for, and count must be
    // tested before it is read.
    if (count == nullptr || (buffer == nullptr && *count > 0)) return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] { return link::Read(State(), port, *count, buffer); });
}

// Returns the status field of the shared state, which is separate from the status a call returns;
// PingAddress clears it before sending.
int32_t GetLastStatus(void) {
    return State().lastStatus;
}

/* Value encodings */

double DecodeAngle(const uint8_t* bytes) {
    // A null pointer decodes to 0.0, which looks the same as a real zero, so callers who need the
    // difference must check the pointer themselves. The other decoders treat null in the same way.
    return bytes ? link::DecodeAngle(bytes) : 0.0;
}

// The caller provides the room. DecodeAngle is applied at steps of four bytes in the replies, so
// an angle occupies four.
void EncodeAngle(double value, uint8_t* bytes) {
    if (bytes != nullptr) link::EncodeAngle(value, bytes);
}

double DecodeTemperature(const uint8_t* bytes) {
    return bytes ? link::DecodeTemperature(bytes) : 0.0;
}

double DecodeAcceleration(const uint8_t* bytes) {
    return bytes ? link::DecodeAcceleration(bytes) : 0.0;
}

void EncodeAccelerationGain(double value, uint8_t* bytes) {
    if (bytes != nullptr) link::EncodeAccelerationGain(value, bytes);
}

double DecodeAccelerationGain(const uint8_t* bytes) {
    return bytes ? link::DecodeAccelerationGain(bytes) : 0.0;
}

void EncodeAccelerationOffset(double value, uint8_t* bytes) {
    // Offsets go through the gain encoder, so both have one byte format and a change to the gain
    // encoding changes the offsets as well.
    if (bytes != nullptr) link::EncodeAccelerationGain(value, bytes);
}

double DecodeAccelerationOffset(const uint8_t* bytes) {
    // Counterpart of the encoder above: it must keep using the gain format for as long as that one
    // does, or encoded offsets no longer decode to their value.
    return bytes ? link::DecodeAccelerationGain(bytes) : 0.0;
}

void EncodeUnsignedLong(uint32_t value, uint8_t* bytes) {
    if (bytes != nullptr) link::EncodeUnsignedLong(value, bytes);
}

// Null gives 0, which is also a valid decoded number.
uint32_t DecodeUnsignedLong(const uint8_t* bytes) {
    return bytes ? link::DecodeUnsignedLong(bytes) : 0U;
}

/* Measurement and identity */

Q8StatusCode Q8_GetAllAngles(uint8_t port, uint8_t address, double* angle0, double* angle1,
                             double* angle2, double* temperature) {
    // Tested before anything is sent, so a call with a missing pointer causes no traffic on the
    // line.
    if (!AllPresent(angle0, angle1, angle2, temperature)) return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        // The core fills a local record and the caller's variables are written only after kOk. On
        // failure all four keep their former values, so a caller never sees a partly updated set.
        commands::AllAngles values;
        const StatusCode result = commands::GetAllAngles(State(), port, address, values);
        if (result == status::kOk) {
            *angle0 = values.angles[0];
            *angle1 = values.angles[1];
            *angle2 = values.angles[2];
            *temperature = values.temperature;
        }
        return result;
    });
}

Q8StatusCode Q8_GetAngle(uint8_t port, uint8_t address, int32_t axis, double* angle) {
    // Comes before the axis check in the core, so a call with both a null pointer and axis 7
    // reports kBadParameter and not kInvalidAxis.
    if (angle == nullptr) return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        double value = 0.0;
        const StatusCode result = commands::GetAngle(State(), port, address, axis, value);
        if (result == status::kOk) *angle = value;
        return result;
    });
}

Q8StatusCode Q8_GetAllData(uint8_t port, uint8_t address, double* angle0, double* angle1,
                           double* angle2, double* temperature, double* acceleration0,
                           double* acceleration1, double* acceleration2, uint32_t* extra) {
    // All eight results are required; a caller who wants only some of them must still pass a
    // variable for each.
    if (!AllPresent(angle0, angle1, angle2, temperature, acceleration0, acceleration1,
                    acceleration2, extra))
        return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        commands::AllData values;
        const StatusCode result = commands::GetAllData(State(), port, address, values);
        // Same rule as in Q8_GetAllAngles: the eight outputs change together or not at all.
        if (result == status::kOk) {
            *angle0 = values.angles[0];
            *angle1 = values.angles[1];
            *angle2 = values.angles[2];
            *temperature = values.temperature;
            *acceleration0 = values.accelerations[0];
            *acceleration1 = values.accelerations[1];
            *acceleration2 = values.accelerations[2];
            *extra = values.extra;
        }
        return result;
    });
}

// version and productId must each have room for six bytes, the size of the arrays in DeviceInfo.
// The function has no length parameter and cannot check this.
Q8StatusCode Q8_GetDeviceInfo(uint8_t port, uint8_t address, uint32_t* serialNumber,
                              uint8_t* version, uint8_t* productId, uint16_t* calibrationStatus) {
    if (!AllPresent(serialNumber, version, productId, calibrationStatus))
        return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        commands::DeviceInfo info;
        const StatusCode result = commands::GetDeviceInfo(State(), port, address, info);
        if (result == status::kOk) {
            *serialNumber = info.serialNumber;
            std::copy(info.version.begin(), info.version.end(), version);  // no terminator
            std::copy(info.productId.begin(), info.productId.end(), productId);
            *calibrationStatus = info.calibrationStatus;
        }
        return result;
    });
}

Q8StatusCode Q8_PingAddress(uint8_t port, uint8_t address, uint8_t* addresses, uint8_t* deviceTypes,
                            uint32_t* serialNumbers, uint8_t* count) {
    // The three arrays may be null only when the capacity is 0. Such a call passes this test and
    // gets its kBadParameter from the core.
    if (count == nullptr || (*count > 0 && !AllPresent(addresses, deviceTypes, serialNumbers)))
        return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        const commands::PingTargets targets{addresses, deviceTypes, serialNumbers};
        // Unlike the other getters this one works directly on the caller's memory, with count
        // passed by reference. If a later reply fails its check, the entries stored before it stay
        // in the arrays while count still holds the capacity, so the arrays are to be used only
        // after kOk.
        return commands::PingAddress(State(), port, address, targets, *count);
    });
}

/* Configuration */

Q8StatusCode Q8_GetAllAngleOffsets(uint8_t port, uint8_t address, double* offset0, double* offset1,
                                   double* offset2) {
    if (!AllPresent(offset0, offset1, offset2)) return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        std::array<double, 3> offsets{};
        const StatusCode result = commands::GetAllAngleOffsets(State(), port, address, offsets);
        // The offsets are copied from the local array only on success, so a failed read leaves the
        // caller's three variables as they were.
        if (result == status::kOk) {
            *offset0 = offsets[0];
            *offset1 = offsets[1];
            *offset2 = offsets[2];
        }
        return result;
    });
}

Q8StatusCode Q8_GetAllDirections(uint8_t port, uint8_t address, uint8_t* direction0,
                                 uint8_t* direction1, uint8_t* direction2) {
    if (!AllPresent(direction0, direction1, direction2)) return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        std::array<uint8_t, 3> directions{};
        const StatusCode result = commands::GetAllDirections(State(), port, address, directions);
        // Directions are single bytes, one for each axis, and are handed over only when the whole
        // read succeeded.
        if (result == status::kOk) {
            *direction0 = directions[0];
            *direction1 = directions[1];
            *direction2 = directions[2];
        }
        return result;
    });
}

Q8StatusCode Q8_GetDamping(uint8_t port, uint8_t address, uint16_t* damping) {
    if (damping == nullptr) return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        uint16_t value = 0;
        const StatusCode result = commands::GetDamping(State(), port, address, value);
        // The local value keeps its 0 when the read fails, and this test keeps that 0 from being
        // taken for a damping setting.
        if (result == status::kOk) *damping = value;
        return result;
    });
}

Q8StatusCode Q8_GetAngleOutputRange(uint8_t port, uint8_t address, uint8_t* range) {
    if (range == nullptr) return status::kBadParameter;
    return Guarded(kFaultOnTransfer, [&] {
        uint8_t value = 0;
        const StatusCode result = commands::GetAngleOutputRange(State(), port, address, value);
        // Copied only on kOk, for the same reason as the damping value.
        if (result == status::kOk) *range = value;
        return result;
    });
}

// The setters have no pointers to check and pass their values on unchanged, so any range check is
// up to the core, and its status is returned as it is.
Q8StatusCode Q8_SetAngle(uint8_t port, uint8_t address, int32_t axis, double angle) {
    return Guarded(kFaultOnTransfer,
                   [&] { return commands::SetAngle(State(), port, address, axis, angle); });
}

Q8StatusCode Q8_SetAngleOffset(uint8_t port, uint8_t address, int32_t axis, double offset) {
    return Guarded(kFaultOnTransfer,
                   [&] { return commands::SetAngleOffset(State(), port, address, axis, offset); });
}

// The axis is a byte here and a 32-bit number in Q8_SetAngle and Q8_SetAngleOffset, so code that
// binds to these functions by hand must declare the differing widths.
Q8StatusCode Q8_SetDirection(uint8_t port, uint8_t address, uint8_t axis, uint8_t direction) {
    return Guarded(kFaultOnTransfer,
                   [&] { return commands::SetDirection(State(), port, address, axis, direction); });
}

Q8StatusCode Q8_SetDamping(uint8_t port, uint8_t address, uint16_t damping) {
    return Guarded(kFaultOnTransfer,
                   [&] { return commands::SetDamping(State(), port, address, damping); });
}

Q8StatusCode Q8_SetAngleOutputRange(uint8_t port, uint8_t address, uint8_t range) {
    return Guarded(kFaultOnTransfer,
                   [&] { return commands::SetAngleOutputRange(State(), port, address, range); });
}

Q8StatusCode Q8_SetBaudRate(uint8_t port, uint8_t address, int32_t baudCode) {
    // A fault here is reported as a failed change of the line settings and not as missing data,
    // unlike in the setters above.
    return Guarded(status::kCommStateFailed,
                   [&] { return commands::SetBaudRate(State(), port, address, baudCode); });
}

// address is where the request goes and newAddress is the value to set; both are bytes, so
// swapping them compiles without a warning.
Q8StatusCode Q8_SetAddress(uint8_t port, uint8_t address, uint8_t deviceType, uint32_t serialNumber,
                           uint8_t newAddress) {
    return Guarded(kFaultOnTransfer, [&] {
        return commands::SetAddress(State(), port, address, deviceType, serialNumber, newAddress);
    });
}

Q8StatusCode Q8_SetParity(uint8_t port, uint8_t address, int32_t parity) {
    // Faults in this call and in Q8_SetProtocol carry the code used for opening a port.
    return Guarded(kFaultOnOpen,
                   [&] { return commands::SetParity(State(), port, address, parity); });
}

Q8StatusCode Q8_SetProtocol(uint8_t port, uint8_t address, int32_t protocol) {
    return Guarded(kFaultOnOpen,
                   [&] { return commands::SetProtocol(State(), port, address, protocol); });
}

/* Export numbers: entry n is export n; Q8Factory binds six of them by number. */

#define Q8_EXPORT_ENTRY(function) reinterpret_cast<Q8ExportFunction>(&function)

// The position in this table is the export number, and the null entry at 0 makes the two agree:
// entry 18 is Q8_Send. Inserting or reordering entries would hand callers who bind by number a
// different function, so new ones go at the end together with a larger Q8USER_EXPORT_COUNT. Too
// many entries do not compile, but too few leave null pointers at the end. Every function is cast
// to one common type, so it must be cast back to its real signature before it is called.
const Q8ExportFunction Q8User_ExportTable[Q8USER_EXPORT_COUNT + 1] = {
    nullptr,
    Q8_EXPORT_ENTRY(Q8_InitComm),                          // 1
    Q8_EXPORT_ENTRY(Q8_CloseComm),                         // 2
    Q8_EXPORT_ENTRY(Q8_SetBaudRate),                       // 3
    Q8_EXPORT_ENTRY(Q8_GetAllAngles),                      // 4
    Q8_EXPORT_ENTRY(Q8_GetAngle),                          // 5
    Q8_EXPORT_ENTRY(Q8_SetAngle),                          // 6
    Q8_EXPORT_ENTRY(Q8_GetAllAngleOffsets),                // 7
    Q8_EXPORT_ENTRY(Q8_SetAngleOffset),                    // 8
    Q8_EXPORT_ENTRY(Q8_GetAllData),                        // 9
    Q8_EXPORT_ENTRY(Q8_GetAllDirections),                  // 10
    Q8_EXPORT_ENTRY(Q8_SetDirection),                      // 11
    Q8_EXPORT_ENTRY(Q8_GetDamping),                        // 12
    Q8_EXPORT_ENTRY(Q8_SetDamping),                        // 13
    Q8_EXPORT_ENTRY(Q8_GetAngleOutputRange),               // 14
    Q8_EXPORT_ENTRY(Q8_SetAngleOutputRange),               // 15
    Q8_EXPORT_ENTRY(Q8_GetDeviceInfo),                     // 16
    Q8_EXPORT_ENTRY(Q8_Read),                              // 17
    Q8_EXPORT_ENTRY(Q8_Send),                              // 18
    Q8_EXPORT_ENTRY(Q8_SetTimeout),                        // 19
    Q8_EXPORT_ENTRY(Q8_WaitOnCom),                         // 20
    Q8_EXPORT_ENTRY(Q8_PingAddress),                       // 21
    Q8_EXPORT_ENTRY(Q8_SetAddress),                        // 22
    Q8_EXPORT_ENTRY(Q8_GetLastTransactionTime),            // 23
    Q8_EXPORT_ENTRY(Purge),                                // 24
    Q8_EXPORT_ENTRY(Q8_InitCommSettingProtocol),           // 25
    Q8_EXPORT_ENTRY(Q8_SetProtocol),                       // 26
    Q8_EXPORT_ENTRY(Q8_SetParity),                         // 27
    Q8_EXPORT_ENTRY(Q8_GetProtocol),                       // 28
    Q8_EXPORT_ENTRY(Q8_InitCommSettingProtocolAndParity),  // 29
    Q8_EXPORT_ENTRY(DecodeAcceleration),                   // 30
    Q8_EXPORT_ENTRY(DecodeAccelerationGain),               // 31
    Q8_EXPORT_ENTRY(DecodeAccelerationOffset),             // 32
    Q8_EXPORT_ENTRY(DecodeAngle),                          // 33
    Q8_EXPORT_ENTRY(DecodeTemperature),                    // 34
    Q8_EXPORT_ENTRY(DecodeUnsignedLong),                   // 35
    Q8_EXPORT_ENTRY(EncodeAccelerationGain),               // 36
    Q8_EXPORT_ENTRY(EncodeAccelerationOffset),             // 37
    Q8_EXPORT_ENTRY(EncodeAngle),                          // 38
    Q8_EXPORT_ENTRY(EncodeUnsignedLong),                   // 39
    Q8_EXPORT_ENTRY(GetLastStatus),                        // 40
    Q8_EXPORT_ENTRY(IsCRCValid),                           // 41
    Q8_EXPORT_ENTRY(IsCheckSumValid),                      // 42
    Q8_EXPORT_ENTRY(UpdateCRC),                            // 43
    Q8_EXPORT_ENTRY(UpdateCheckSum),                       // 44
};

#undef Q8_EXPORT_ENTRY

}  // extern "C"
