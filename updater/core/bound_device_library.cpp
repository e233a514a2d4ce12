#include "core/bound_device_library.h"

#include <utility>

namespace q8 {

// The locations are taken by value and moved on, so a caller passing a temporary pays for no extra
// copy.
BoundDeviceLibrary::BoundDeviceLibrary(LibraryLocations locations)
    : libraries_(std::move(locations)) {}

// The Q8UserApi:: qualifier is needed: inside this class the bare name Q8_InitComm finds the
// member function, not the descriptor. The same holds for the other forwarders.
Q8StatusCode BoundDeviceLibrary::Q8_InitComm(std::uint8_t port, std::int32_t baudCode) {
    return libraries_.Call(Q8UserApi::Q8_InitComm, port, baudCode);
}

Q8StatusCode BoundDeviceLibrary::Q8_InitCommSettingProtocol(std::uint8_t port,
                                                            std::int32_t protocol,
                                                            std::int32_t baudCode) {
    // protocol comes before baudCode and both are 32-bit integers, so swapped arguments would
    // still compile. With the updater's codes, Modbus at 19200 on port 3 is the call (3, 1, 3).
    return libraries_.Call(Q8UserApi::Q8_InitCommSettingProtocol, port, protocol, baudCode);
}

Q8StatusCode BoundDeviceLibrary::Q8_InitCommSettingProtocolAndParity(std::uint8_t port,
                                                                     std::int32_t protocol,
                                                                     std::int32_t baudCode,
                                                                     std::uint8_t parity) {
    // parity comes last and is a single byte, unlike protocol and baudCode.
    return libraries_.Call(Q8UserApi::Q8_InitCommSettingProtocolAndParity, port, protocol, baudCode,
                           parity);
}

Q8StatusCode BoundDeviceLibrary::Q8_CloseComm(std::uint8_t port) {
    return libraries_.Call(Q8UserApi::Q8_CloseComm, port);
}

Q8StatusCode BoundDeviceLibrary::Q8_SetTimeout(std::uint8_t port, std::uint32_t milliseconds) {
    return libraries_.Call(Q8UserApi::Q8_SetTimeout, port, milliseconds);
}

// Purge has no Q8_ prefix because the descriptor's text is made from the identifier in Q8User.h;
// renaming the descriptor alone would not compile, as decltype looks for that same declaration.
Q8StatusCode BoundDeviceLibrary::Purge(std::uint8_t port) {
    return libraries_.Call(Q8UserApi::Purge, port);
}

Q8StatusCode BoundDeviceLibrary::Q8_Send(std::uint8_t port, std::uint32_t requestLength,
                                         const std::uint8_t* request, std::uint32_t* replyLength,
                                         std::uint8_t* reply) {
    // replyLength and reply are passed on as they are. No separate argument gives the size of
    // reply, and this method does not check it.
    return libraries_.Call(Q8UserApi::Q8_Send, port, requestLength, request, replyLength, reply);
}

// There is no status to return, so a caller cannot tell from this call whether it worked.
void BoundDeviceLibrary::UpdateCRC(std::uint8_t* buffer, std::uint32_t length) {
    libraries_.Call(Q8UserApi::UpdateCRC, buffer, length);
}

Q8StatusCode BoundDeviceLibrary::Q8_WaitOnCom(std::uint8_t port, std::uint32_t count,
                                              std::uint32_t timeoutMs) {
    return libraries_.Call(Q8UserApi::Q8_WaitOnCom, port, count, timeoutMs);
}

Q8StatusCode BoundDeviceLibrary::Q8_Read(std::uint8_t port, std::uint32_t* count,
                                         std::uint8_t* buffer) {
    return libraries_.Call(Q8UserApi::Q8_Read, port, count, buffer);
}

std::int32_t BoundDeviceLibrary::IsCheckSumValid(const std::uint8_t* buffer, std::uint32_t index) {
    return libraries_.Call(Q8UserApi::IsCheckSumValid, buffer, index);
}

Q8StatusCode BoundDeviceLibrary::Q8_GetAllAngles(std::uint8_t port, std::uint8_t address,
                                                 double* angle0, double* angle1, double* angle2,
                                                 double* temperature) {
    // The three angles and the temperature are all double pointers; the compiler would not notice
    // a changed order, which would put values into the wrong variables.
    return libraries_.Call(Q8UserApi::Q8_GetAllAngles, port, address, angle0, angle1, angle2,
                           temperature);
}

Q8StatusCode BoundDeviceLibrary::Q8_GetDeviceInfo(std::uint8_t port, std::uint8_t address,
                                                  std::uint32_t* serialNumber,
                                                  std::uint8_t* version, std::uint8_t* productId,
                                                  std::uint16_t* calibrationStatus) {
    return libraries_.Call(Q8UserApi::Q8_GetDeviceInfo, port, address, serialNumber, version,
                           productId, calibrationStatus);
}

Q8StatusCode BoundDeviceLibrary::Q8_PingAddress(std::uint8_t port, std::uint8_t address,
                                                std::uint8_t* addresses, std::uint8_t* deviceTypes,
                                                std::uint32_t* serialNumbers, std::uint8_t* count) {
    // addresses, deviceTypes and serialNumbers are separate arrays, with count passed by pointer
    // beside them. Their sizes are not checked here, so the caller must provide enough room.
    return libraries_.Call(Q8UserApi::Q8_PingAddress, port, address, addresses, deviceTypes,
                           serialNumbers, count);
}

Q8StatusCode BoundDeviceLibrary::Q8_GetAllAngleOffsets(std::uint8_t port, std::uint8_t address,
                                                       double* offset0, double* offset1,
                                                       double* offset2) {
    return libraries_.Call(Q8UserApi::Q8_GetAllAngleOffsets, port, address, offset0, offset1,
                           offset2);
}

Q8StatusCode BoundDeviceLibrary::Q8_GetAllDirections(std::uint8_t port, std::uint8_t address,
                                                     std::uint8_t* direction0,
                                                     std::uint8_t* direction1,
                                                     std::uint8_t* direction2) {
    return libraries_.Call(Q8UserApi::Q8_GetAllDirections, port, address, direction0, direction1,
                           direction2);
}

Q8StatusCode BoundDeviceLibrary::Q8_GetDamping(std::uint8_t port, std::uint8_t address,
                                               std::uint16_t* damping) {
    return libraries_.Call(Q8UserApi::Q8_GetDamping, port, address, damping);
}

Q8StatusCode BoundDeviceLibrary::Q8_GetAngleOutputRange(std::uint8_t port, std::uint8_t address,
                                                        std::uint8_t* range) {
    return libraries_.Call(Q8UserApi::Q8_GetAngleOutputRange, port, address, range);
}

Q8StatusCode BoundDeviceLibrary::Q8_SetAngleOffset(std::uint8_t port, std::uint8_t address,
                                                   std::int32_t axis, double offset) {
    // axis is a 32-bit integer here but a byte in Q8_SetDirection, following the declarations of
    // the interface.
    return libraries_.Call(Q8UserApi::Q8_SetAngleOffset, port, address, axis, offset);
}

Q8StatusCode BoundDeviceLibrary::Q8_SetDirection(std::uint8_t port, std::uint8_t address,
                                                 std::uint8_t axis, std::uint8_t direction) {
    return libraries_.Call(Q8UserApi::Q8_SetDirection, port, address, axis, direction);
}

Q8StatusCode BoundDeviceLibrary::Q8_SetDamping(std::uint8_t port, std::uint8_t address,
                                               std::uint16_t damping) {
    return libraries_.Call(Q8UserApi::Q8_SetDamping, port, address, damping);
}

Q8StatusCode BoundDeviceLibrary::Q8_SetAngleOutputRange(std::uint8_t port, std::uint8_t address,
                                                        std::uint8_t range) {
    return libraries_.Call(Q8UserApi::Q8_SetAngleOutputRange, port, address, range);
}

Q8StatusCode BoundDeviceLibrary::Q8_SetBaudRate(std::uint8_t port, std::uint8_t address,
                                                std::int32_t baudCode) {
    // Only this one call is made: nothing here reopens the port at the new rate. The same goes for
    // Q8_SetParity and Q8_SetProtocol with their settings.
    return libraries_.Call(Q8UserApi::Q8_SetBaudRate, port, address, baudCode);
}

Q8StatusCode BoundDeviceLibrary::Q8_SetAddress(std::uint8_t port, std::uint8_t address,
                                               std::uint8_t deviceType, std::uint32_t serialNumber,
                                               std::uint8_t newAddress) {
    // address is the one in use and newAddress the one to be set; both are bytes, so exchanging
    // them would compile. The device type and serial number go along between them.
    return libraries_.Call(Q8UserApi::Q8_SetAddress, port, address, deviceType, serialNumber,
                           newAddress);
}

Q8StatusCode BoundDeviceLibrary::Q8_SetParity(std::uint8_t port, std::uint8_t address,
                                              std::int32_t parity) {
    return libraries_.Call(Q8UserApi::Q8_SetParity, port, address, parity);
}

Q8StatusCode BoundDeviceLibrary::Q8_SetProtocol(std::uint8_t port, std::uint8_t address,
                                                std::int32_t protocol) {
    return libraries_.Call(Q8UserApi::Q8_SetProtocol, port, address, protocol);
}

Q8StatusCode BoundDeviceLibrary::Q8_GetTable(std::uint8_t port, std::uint8_t address,
                                             std::uint8_t tableIndex1, std::uint8_t tableIndex2,
                                             std::int32_t* values) {
    // From here on the descriptors come from Q8FactoryApi, which directs the call to the other
    // library. values must hold kTableEntries (37) integers, since no length is passed.
    return libraries_.Call(Q8FactoryApi::Q8_GetTable, port, address, tableIndex1, tableIndex2,
                           values);
}

Q8StatusCode BoundDeviceLibrary::Q8_WriteOneTable(std::uint8_t port, std::uint8_t address,
                                                  std::uint8_t tableIndex1,
                                                  std::uint8_t tableIndex2,
                                                  const std::int32_t* values) {
    // values is read-only here and again stands for a whole table of 37 entries, not for one
    // entry.
    return libraries_.Call(Q8FactoryApi::Q8_WriteOneTable, port, address, tableIndex1, tableIndex2,
                           values);
}

Q8StatusCode BoundDeviceLibrary::Q8_GetMultiDropDelay(std::uint8_t port, std::uint8_t address,
                                                      std::uint8_t* delay) {
    return libraries_.Call(Q8FactoryApi::Q8_GetMultiDropDelay, port, address, delay);
}

Q8StatusCode BoundDeviceLibrary::Q8_WriteSerialNumber(std::uint8_t port, std::uint8_t address,
                                                      std::uint32_t serialNumber) {
    return libraries_.Call(Q8FactoryApi::Q8_WriteSerialNumber, port, address, serialNumber);
}

// This function, Q8_EraseFlash and Q8_ResetDevice share the signature DeviceCommandFn. Only the
// descriptor tells them apart, so a mix-up would compile and send a different command.
Q8StatusCode BoundDeviceLibrary::Q8_EnableFirmwareUpdate(std::uint8_t port, std::uint8_t address) {
    return libraries_.Call(Q8FactoryApi::Q8_EnableFirmwareUpdate, port, address);
}

// Nothing here looks at AppState::ConfigurationRead. An update may erase only when that flag says
// the identity and the whole configuration were read, so the check belongs before this call.
Q8StatusCode BoundDeviceLibrary::Q8_EraseFlash(std::uint8_t port, std::uint8_t address) {
    return libraries_.Call(Q8FactoryApi::Q8_EraseFlash, port, address);
}

// image must point to kFirmwareImageBytes (32768) bytes; the pointer comes without a length, so a
// shorter buffer goes unnoticed here.
Q8StatusCode BoundDeviceLibrary::Q8_UpdateFirmware(std::uint8_t port, std::uint8_t address,
                                                   const std::uint8_t* image) {
    return libraries_.Call(Q8FactoryApi::Q8_UpdateFirmware, port, address, image);
}

Q8StatusCode BoundDeviceLibrary::Q8_ResetDevice(std::uint8_t port, std::uint8_t address) {
    return libraries_.Call(Q8FactoryApi::Q8_ResetDevice, port, address);
}
}  // namespace q8
