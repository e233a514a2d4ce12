// The device libraries as the updater's operations see them: the functions of Q8User and
// Q8Factory that the updater calls, with the libraries' own argument lists. The program binds
// the real libraries at run time (BoundDeviceLibrary); a test can put a scripted library in
// their place for a case a simulated device cannot produce.
//
// Every function returns the library's status code. A library or function that cannot be found
// raises LibraryFault, which the calling operation catches and logs like any other unexpected
// fault.
#pragma once

#include <cstdint>

#include "Q8User.h"

namespace q8 {

class DeviceLibraryApi {
  public:
    virtual ~DeviceLibraryApi() = default;

    // Q8User: port table and serial link, measurement and identity, configuration.
    virtual Q8StatusCode Q8_InitComm(std::uint8_t port, std::int32_t baudCode) = 0;
    virtual Q8StatusCode Q8_InitCommSettingProtocol(std::uint8_t port, std::int32_t protocol,
                                                    std::int32_t baudCode) = 0;
    virtual Q8StatusCode Q8_InitCommSettingProtocolAndParity(std::uint8_t port,
                                                             std::int32_t protocol,
                                                             std::int32_t baudCode,
                                                             std::uint8_t parity) = 0;
    virtual Q8StatusCode Q8_CloseComm(std::uint8_t port) = 0;
    virtual Q8StatusCode Q8_SetTimeout(std::uint8_t port, std::uint32_t milliseconds) = 0;
    virtual Q8StatusCode Purge(std::uint8_t port) = 0;
    // One request/reply transaction; replyLength: in the reply length expected, out the bytes
    // the last read obtained (also when the reply was cut short).
    virtual Q8StatusCode Q8_Send(std::uint8_t port, std::uint32_t requestLength,
                                 const std::uint8_t* request, std::uint32_t* replyLength,
                                 std::uint8_t* reply) = 0;
    // Appends the Modbus CRC to the first length bytes of buffer.
    virtual void UpdateCRC(std::uint8_t* buffer, std::uint32_t length) = 0;
    virtual Q8StatusCode Q8_WaitOnCom(std::uint8_t port, std::uint32_t count,
                                      std::uint32_t timeoutMs) = 0;
    virtual Q8StatusCode Q8_Read(std::uint8_t port, std::uint32_t* count, std::uint8_t* buffer) = 0;
    virtual std::int32_t IsCheckSumValid(const std::uint8_t* buffer, std::uint32_t index) = 0;
    virtual Q8StatusCode Q8_GetAllAngles(std::uint8_t port, std::uint8_t address, double* angle0,
                                         double* angle1, double* angle2, double* temperature) = 0;
    virtual Q8StatusCode Q8_GetDeviceInfo(std::uint8_t port, std::uint8_t address,
                                          std::uint32_t* serialNumber, std::uint8_t* version,
                                          std::uint8_t* productId,
                                          std::uint16_t* calibrationStatus) = 0;
    virtual Q8StatusCode Q8_PingAddress(std::uint8_t port, std::uint8_t address,
                                        std::uint8_t* addresses, std::uint8_t* deviceTypes,
                                        std::uint32_t* serialNumbers, std::uint8_t* count) = 0;
    virtual Q8StatusCode Q8_GetAllAngleOffsets(std::uint8_t port, std::uint8_t address,
                                               double* offset0, double* offset1,
                                               double* offset2) = 0;
    virtual Q8StatusCode Q8_GetAllDirections(std::uint8_t port, std::uint8_t address,
                                             std::uint8_t* direction0, std::uint8_t* direction1,
                                             std::uint8_t* direction2) = 0;
    virtual Q8StatusCode Q8_GetDamping(std::uint8_t port, std::uint8_t address,
                                       std::uint16_t* damping) = 0;
    virtual Q8StatusCode Q8_GetAngleOutputRange(std::uint8_t port, std::uint8_t address,
                                                std::uint8_t* range) = 0;
    virtual Q8StatusCode Q8_SetAngleOffset(std::uint8_t port, std::uint8_t address,
                                           std::int32_t axis, double offset) = 0;
    virtual Q8StatusCode Q8_SetDirection(std::uint8_t port, std::uint8_t address, std::uint8_t axis,
                                         std::uint8_t direction) = 0;
    virtual Q8StatusCode Q8_SetDamping(std::uint8_t port, std::uint8_t address,
                                       std::uint16_t damping) = 0;
    virtual Q8StatusCode Q8_SetAngleOutputRange(std::uint8_t port, std::uint8_t address,
                                                std::uint8_t range) = 0;
    virtual Q8StatusCode Q8_SetBaudRate(std::uint8_t port, std::uint8_t address,
                                        std::int32_t baudCode) = 0;
    virtual Q8StatusCode Q8_SetAddress(std::uint8_t port, std::uint8_t address,
                                       std::uint8_t deviceType, std::uint32_t serialNumber,
                                       std::uint8_t newAddress) = 0;
    virtual Q8StatusCode Q8_SetParity(std::uint8_t port, std::uint8_t address,
                                      std::int32_t parity) = 0;
    virtual Q8StatusCode Q8_SetProtocol(std::uint8_t port, std::uint8_t address,
                                        std::int32_t protocol) = 0;

    // Q8Factory: calibration tables, serial number, firmware transfer. A calibration table is
    // 37 entries; a firmware image is 32768 bytes.
    virtual Q8StatusCode Q8_GetTable(std::uint8_t port, std::uint8_t address,
                                     std::uint8_t tableIndex1, std::uint8_t tableIndex2,
                                     std::int32_t* values) = 0;
    virtual Q8StatusCode Q8_WriteOneTable(std::uint8_t port, std::uint8_t address,
                                          std::uint8_t tableIndex1, std::uint8_t tableIndex2,
                                          const std::int32_t* values) = 0;
    // The multi-drop reply delay (milliseconds per address unit); Standard framing only (the
    // library answers 1 without sending in Modbus).
    virtual Q8StatusCode Q8_GetMultiDropDelay(std::uint8_t port, std::uint8_t address,
                                              std::uint8_t* delay) = 0;
    virtual Q8StatusCode Q8_WriteSerialNumber(std::uint8_t port, std::uint8_t address,
                                              std::uint32_t serialNumber) = 0;
    virtual Q8StatusCode Q8_EnableFirmwareUpdate(std::uint8_t port, std::uint8_t address) = 0;
    virtual Q8StatusCode Q8_EraseFlash(std::uint8_t port, std::uint8_t address) = 0;
    virtual Q8StatusCode Q8_UpdateFirmware(std::uint8_t port, std::uint8_t address,
                                           const std::uint8_t* image) = 0;
    virtual Q8StatusCode Q8_ResetDevice(std::uint8_t port, std::uint8_t address) = 0;
};

}  // namespace q8
