// The functions of the two device libraries that the updater calls, each named once with its
// type. Q8User's types come from its own header, so they cannot drift from the library;
// Q8Factory's are declared here, once, from its documented interface.
#pragma once

#include <cstdint>

#include "Q8User.h"

namespace q8 {

enum class DeviceLibrary { User, Factory };

template <typename Signature>
struct DeviceFunction;

template <typename R, typename... A>
struct DeviceFunction<R(A...)> {
    DeviceLibrary library;
    const char* name;
};

// decltype names the header's declaration without referring to the symbol, so nothing here
// links against the library.
#define Q8_USER_FUNCTION(fn)                             \
    inline constexpr DeviceFunction<decltype(::fn)> fn { \
        DeviceLibrary::User, #fn                         \
    }

namespace Q8UserApi {
Q8_USER_FUNCTION(Q8_InitComm);
Q8_USER_FUNCTION(Q8_InitCommSettingProtocol);
Q8_USER_FUNCTION(Q8_InitCommSettingProtocolAndParity);
Q8_USER_FUNCTION(Q8_CloseComm);
Q8_USER_FUNCTION(Q8_SetTimeout);
Q8_USER_FUNCTION(Purge);
Q8_USER_FUNCTION(Q8_WaitOnCom);
Q8_USER_FUNCTION(Q8_Read);
Q8_USER_FUNCTION(IsCheckSumValid);
Q8_USER_FUNCTION(Q8_GetProtocol);
Q8_USER_FUNCTION(GetLastStatus);
Q8_USER_FUNCTION(Q8_Send);
Q8_USER_FUNCTION(UpdateCRC);
Q8_USER_FUNCTION(Q8_GetAllAngles);
Q8_USER_FUNCTION(Q8_GetAngle);
Q8_USER_FUNCTION(Q8_GetAllData);
Q8_USER_FUNCTION(Q8_GetDeviceInfo);
Q8_USER_FUNCTION(Q8_PingAddress);
Q8_USER_FUNCTION(Q8_GetAllAngleOffsets);
Q8_USER_FUNCTION(Q8_GetAllDirections);
Q8_USER_FUNCTION(Q8_GetDamping);
Q8_USER_FUNCTION(Q8_GetAngleOutputRange);
Q8_USER_FUNCTION(Q8_SetAngle);
Q8_USER_FUNCTION(Q8_SetAngleOffset);
Q8_USER_FUNCTION(Q8_SetDirection);
Q8_USER_FUNCTION(Q8_SetDamping);
Q8_USER_FUNCTION(Q8_SetAngleOutputRange);
Q8_USER_FUNCTION(Q8_SetBaudRate);
Q8_USER_FUNCTION(Q8_SetAddress);
Q8_USER_FUNCTION(Q8_SetParity);
Q8_USER_FUNCTION(Q8_SetProtocol);
}  // namespace Q8UserApi

#undef Q8_USER_FUNCTION

// Q8Factory: every function takes the port and the device address first and returns a
// status code. A calibration table is 37 signed entries passed as 32-bit integers; a firmware
// image is 32768 bytes.
namespace Q8FactoryApi {
inline constexpr int kTableEntries = 37;
inline constexpr int kFirmwareImageBytes = 32768;

using GetTableFn = Q8StatusCode(std::uint8_t port, std::uint8_t address, std::uint8_t tableIndex1,
                                std::uint8_t tableIndex2, std::int32_t* values);
using WriteOneTableFn = Q8StatusCode(std::uint8_t port, std::uint8_t address,
                                     std::uint8_t tableIndex1, std::uint8_t tableIndex2,
                                     const std::int32_t* values);
using WriteSerialNumberFn = Q8StatusCode(std::uint8_t port, std::uint8_t address,
                                         std::uint32_t serialNumber);
using DeviceCommandFn = Q8StatusCode(std::uint8_t port, std::uint8_t address);
using GetMultiDropDelayFn = Q8StatusCode(std::uint8_t port, std::uint8_t address,
                                         std::uint8_t* delay);
using UpdateFirmwareFn = Q8StatusCode(std::uint8_t port, std::uint8_t address,
                                      const std::uint8_t* image);

inline constexpr DeviceFunction<GetTableFn> Q8_GetTable{DeviceLibrary::Factory, "Q8_GetTable"};
inline constexpr DeviceFunction<WriteOneTableFn> Q8_WriteOneTable{DeviceLibrary::Factory,
                                                                  "Q8_WriteOneTable"};
inline constexpr DeviceFunction<WriteSerialNumberFn> Q8_WriteSerialNumber{DeviceLibrary::Factory,
                                                                          "Q8_WriteSerialNumber"};
inline constexpr DeviceFunction<GetMultiDropDelayFn> Q8_GetMultiDropDelay{DeviceLibrary::Factory,
                                                                          "Q8_GetMultiDropDelay"};
inline constexpr DeviceFunction<DeviceCommandFn> Q8_EnableFirmwareUpdate{DeviceLibrary::Factory,
                                                                         "Q8_EnableFirmwareUpdate"};
inline constexpr DeviceFunction<DeviceCommandFn> Q8_EraseFlash{DeviceLibrary::Factory,
                                                               "Q8_EraseFlash"};
inline constexpr DeviceFunction<UpdateFirmwareFn> Q8_UpdateFirmware{DeviceLibrary::Factory,
                                                                    "Q8_UpdateFirmware"};
inline constexpr DeviceFunction<DeviceCommandFn> Q8_ResetDevice{DeviceLibrary::Factory,
                                                                "Q8_ResetDevice"};
}  // namespace Q8FactoryApi

}  // namespace q8
