// The device libraries bound at run time: each call goes to the function of that name in the
// library loaded by file name (DeviceLibraries).
#pragma once

#include "core/device_libraries.h"
#include "core/device_library_api.h"

namespace q8 {

class BoundDeviceLibrary final : public DeviceLibraryApi {
  public:
    // explicit keeps a LibraryLocations from being converted into a library object unnoticed.
    explicit BoundDeviceLibrary(LibraryLocations locations);

    // The binding itself, for calls by name.
    DeviceLibraries& Libraries() { return libraries_; }

    Q8StatusCode Q8_InitComm(std::uint8_t port, std::int32_t baudCode) override;
    Q8StatusCode Q8_InitCommSettingProtocol(std::uint8_t port, std::int32_t protocol,
                                            std::int32_t baudCode) override;
    Q8StatusCode Q8_InitCommSettingProtocolAndParity(std::uint8_t port, std::int32_t protocol,
                                                     std::int32_t baudCode,
                                                     std::uint8_t parity) override;
    Q8StatusCode Q8_CloseComm(std::uint8_t port) override;
    Q8StatusCode Q8_SetTimeout(std::uint8_t port, std::uint32_t milliseconds) override;
    Q8StatusCode Purge(std::uint8_t port) override;
    Q8StatusCode Q8_Send(std::uint8_t port, std::uint32_t requestLength,
                         const std::uint8_t* request, std::uint32_t* replyLength,
                         std::uint8_t* reply) override;
    void UpdateCRC(std::uint8_t* buffer, std::uint32_t length) override;
    Q8StatusCode Q8_WaitOnCom(std::uint8_t port, std::uint32_t count,
                              std::uint32_t timeoutMs) override;
    Q8StatusCode Q8_Read(std::uint8_t port, std::uint32_t* count, std::uint8_t* buffer) override;
    std::int32_t IsCheckSumValid(const std::uint8_t* buffer, std::uint32_t index) override;
    Q8StatusCode Q8_GetAllAngles(std::uint8_t port, std::uint8_t address, double* angle0,
                                 double* angle1, double* angle2, double* temperature) override;
    Q8StatusCode Q8_GetDeviceInfo(std::uint8_t port, std::uint8_t address,
                                  std::uint32_t* serialNumber, std::uint8_t* version,
                                  std::uint8_t* productId,
                                  std::uint16_t* calibrationStatus) override;
    Q8StatusCode Q8_PingAddress(std::uint8_t port, std::uint8_t address, std::uint8_t* addresses,
                                std::uint8_t* deviceTypes, std::uint32_t* serialNumbers,
                                std::uint8_t* count) override;
    Q8StatusCode Q8_GetAllAngleOffsets(std::uint8_t port, std::uint8_t address, double* offset0,
                                       double* offset1, double* offset2) override;
    Q8StatusCode Q8_GetAllDirections(std::uint8_t port, std::uint8_t address,
                                     std::uint8_t* direction0, std::uint8_t* direction1,
                                     std::uint8_t* direction2) override;
    Q8StatusCode Q8_GetDamping(std::uint8_t port, std::uint8_t address,
                               std::uint16_t* damping) override;
    Q8StatusCode Q8_GetAngleOutputRange(std::uint8_t port, std::uint8_t address,
                                        std::uint8_t* range) override;
    Q8StatusCode Q8_SetAngleOffset(std::uint8_t port, std::uint8_t address, std::int32_t axis,
                                   double offset) override;
    Q8StatusCode Q8_SetDirection(std::uint8_t port, std::uint8_t address, std::uint8_t axis,
                                 std::uint8_t direction) override;
    Q8StatusCode Q8_SetDamping(std::uint8_t port, std::uint8_t address,
                               std::uint16_t damping) override;
    Q8StatusCode Q8_SetAngleOutputRange(std::uint8_t port, std::uint8_t address,
                                        std::uint8_t range) override;
    Q8StatusCode Q8_SetBaudRate(std::uint8_t port, std::uint8_t address,
                                std::int32_t baudCode) override;
    Q8StatusCode Q8_SetAddress(std::uint8_t port, std::uint8_t address, std::uint8_t deviceType,
                               std::uint32_t serialNumber, std::uint8_t newAddress) override;
    Q8StatusCode Q8_SetParity(std::uint8_t port, std::uint8_t address,
                              std::int32_t parity) override;
    Q8StatusCode Q8_SetProtocol(std::uint8_t port, std::uint8_t address,
                                std::int32_t protocol) override;
    Q8StatusCode Q8_GetTable(std::uint8_t port, std::uint8_t address, std::uint8_t tableIndex1,
                             std::uint8_t tableIndex2, std::int32_t* values) override;
    Q8StatusCode Q8_WriteOneTable(std::uint8_t port, std::uint8_t address, std::uint8_t tableIndex1,
                                  std::uint8_t tableIndex2, const std::int32_t* values) override;
    Q8StatusCode Q8_GetMultiDropDelay(std::uint8_t port, std::uint8_t address,
                                      std::uint8_t* delay) override;
    Q8StatusCode Q8_WriteSerialNumber(std::uint8_t port, std::uint8_t address,
                                      std::uint32_t serialNumber) override;
    Q8StatusCode Q8_EnableFirmwareUpdate(std::uint8_t port, std::uint8_t address) override;
    Q8StatusCode Q8_EraseFlash(std::uint8_t port, std::uint8_t address) override;
    Q8StatusCode Q8_UpdateFirmware(std::uint8_t port, std::uint8_t address,
                                   const std::uint8_t* image) override;
    Q8StatusCode Q8_ResetDevice(std::uint8_t port, std::uint8_t address) override;

  private:
    // The single binding behind both ways in: the functions above and calls by name through
    // Libraries(). The reference that Libraries() returns is valid only as long as this object
    // lives.
    DeviceLibraries libraries_;
};

}  // namespace q8
