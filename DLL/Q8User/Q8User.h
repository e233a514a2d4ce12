/* Q8User: device link library for Q8 inclination sensors.
 *
 * Plain C interface. Every function that touches a port or a device returns a status code:
 * 0 success, 1..127 the device's status byte passed through, 128..137 link errors (see
 * Q8_STATUS_* below). Outputs are written only when the result is 0. The library keeps its
 * state process-wide and expects one call at a time.
 *
 * Port numbers are bytes: port n is COMn. Baud-rate codes 0..4 = 115200, 57600, 38400, 19200,
 * 9600 bit/s. Parity codes 0..4 = none, odd, even, mark, space. Protocol 0 = Standard framing,
 * any other value = Modbus framing.
 */
#ifndef Q8USER_H
#define Q8USER_H

#include <stdint.h>

#if defined(Q8USER_BUILDING)
#define Q8USER_API __attribute__((visibility("default")))
#else
#define Q8USER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t Q8StatusCode;

enum {
    Q8_STATUS_OK = 0,
    Q8_STATUS_NOT_ACCEPTED = 1,
    Q8_STATUS_BAD_PARAMETER = 3,
    Q8_STATUS_DEVICE_CHECKSUM = 4,
    Q8_STATUS_COMMAND_FAILED = 5,
    Q8_STATUS_ERASE_FAILED = 7,
    Q8_STATUS_PROGRAMMING_FAILED = 8,
    Q8_STATUS_ADDRESS_OUT_OF_RANGE = 9,
    Q8_STATUS_INVALID_PORT = 128,
    Q8_STATUS_OPEN_FAILED = 129,
    Q8_STATUS_COMM_STATE_FAILED = 130,
    Q8_STATUS_PORT_NOT_OPEN = 131,
    Q8_STATUS_TIMEOUTS_FAILED = 132,
    Q8_STATUS_PURGE_FAILED = 133,
    Q8_STATUS_CLEAR_ERROR_FAILED = 134,
    Q8_STATUS_INVALID_AXIS = 135,
    Q8_STATUS_NO_DATA = 136,
    Q8_STATUS_BAD_CHECK = 137
};

/* Port table and serial link */
Q8USER_API Q8StatusCode Q8_InitComm(uint8_t port, int32_t baudCode);
Q8USER_API Q8StatusCode Q8_InitCommSettingProtocol(uint8_t port, int32_t protocol,
                                                   int32_t baudCode);
Q8USER_API Q8StatusCode Q8_InitCommSettingProtocolAndParity(uint8_t port, int32_t protocol,
                                                            int32_t baudCode, uint8_t parity);
/* Closes one port; 255 closes every port (re-opening port 255 closes only port 255). */
Q8USER_API Q8StatusCode Q8_CloseComm(uint8_t port);
Q8USER_API Q8StatusCode Q8_SetTimeout(uint8_t port, uint32_t milliseconds);
Q8USER_API Q8StatusCode Purge(uint8_t port);
Q8USER_API Q8StatusCode Q8_WaitOnCom(uint8_t port, uint32_t count, uint32_t timeoutMs);
Q8USER_API int32_t Q8_GetProtocol(uint8_t port);
Q8USER_API double Q8_GetLastTransactionTime(void);

/* Frame integrity: the second argument is the position of the first check byte. */
Q8USER_API void UpdateCheckSum(uint8_t* buffer, uint32_t length);
Q8USER_API int32_t IsCheckSumValid(const uint8_t* buffer, uint32_t index);
Q8USER_API void UpdateCRC(uint8_t* buffer, uint32_t length);
Q8USER_API int32_t IsCRCValid(const uint8_t* buffer, uint32_t length);

/* Transactions. A reply length of 0 makes the send write-only: 0 once written (a short write on a
 * live port included), 132 when the write failed because the device has gone. */
Q8USER_API Q8StatusCode Q8_Send(uint8_t port, uint32_t requestLength, const uint8_t* request,
                                uint32_t* replyLength, uint8_t* reply);
Q8USER_API Q8StatusCode Q8_Read(uint8_t port, uint32_t* count, uint8_t* buffer);
Q8USER_API int32_t GetLastStatus(void);

/* Value encodings (big-endian on the wire) */
Q8USER_API double DecodeAngle(const uint8_t* bytes);
Q8USER_API void EncodeAngle(double value, uint8_t* bytes);
Q8USER_API double DecodeTemperature(const uint8_t* bytes);
Q8USER_API double DecodeAcceleration(const uint8_t* bytes);
/* Gains and offsets beyond the 16-bit field (about +-32.03) saturate at its limits. */
Q8USER_API void EncodeAccelerationGain(double value, uint8_t* bytes);
Q8USER_API double DecodeAccelerationGain(const uint8_t* bytes);
Q8USER_API void EncodeAccelerationOffset(double value, uint8_t* bytes);
Q8USER_API double DecodeAccelerationOffset(const uint8_t* bytes);
Q8USER_API void EncodeUnsignedLong(uint32_t value, uint8_t* bytes);
Q8USER_API uint32_t DecodeUnsignedLong(const uint8_t* bytes);

/* Measurement and identity */
Q8USER_API Q8StatusCode Q8_GetAllAngles(uint8_t port, uint8_t address, double* angle0,
                                        double* angle1, double* angle2, double* temperature);
Q8USER_API Q8StatusCode Q8_GetAngle(uint8_t port, uint8_t address, int32_t axis, double* angle);
Q8USER_API Q8StatusCode Q8_GetAllData(uint8_t port, uint8_t address, double* angle0, double* angle1,
                                      double* angle2, double* temperature, double* acceleration0,
                                      double* acceleration1, double* acceleration2,
                                      uint32_t* extra);
Q8USER_API Q8StatusCode Q8_GetDeviceInfo(uint8_t port, uint8_t address, uint32_t* serialNumber,
                                         uint8_t* version /* 6 bytes */,
                                         uint8_t* productId /* 6 bytes */,
                                         uint16_t* calibrationStatus);
Q8USER_API Q8StatusCode Q8_PingAddress(uint8_t port, uint8_t address, uint8_t* addresses,
                                       uint8_t* deviceTypes, uint32_t* serialNumbers,
                                       uint8_t* count);

/* Configuration */
Q8USER_API Q8StatusCode Q8_GetAllAngleOffsets(uint8_t port, uint8_t address, double* offset0,
                                              double* offset1, double* offset2);
Q8USER_API Q8StatusCode Q8_GetAllDirections(uint8_t port, uint8_t address, uint8_t* direction0,
                                            uint8_t* direction1, uint8_t* direction2);
Q8USER_API Q8StatusCode Q8_GetDamping(uint8_t port, uint8_t address, uint16_t* damping);
Q8USER_API Q8StatusCode Q8_GetAngleOutputRange(uint8_t port, uint8_t address, uint8_t* range);
Q8USER_API Q8StatusCode Q8_SetAngle(uint8_t port, uint8_t address, int32_t axis, double angle);
Q8USER_API Q8StatusCode Q8_SetAngleOffset(uint8_t port, uint8_t address, int32_t axis,
                                          double offset);
Q8USER_API Q8StatusCode Q8_SetDirection(uint8_t port, uint8_t address, uint8_t axis,
                                        uint8_t direction);
Q8USER_API Q8StatusCode Q8_SetDamping(uint8_t port, uint8_t address, uint16_t damping);
Q8USER_API Q8StatusCode Q8_SetAngleOutputRange(uint8_t port, uint8_t address, uint8_t range);
Q8USER_API Q8StatusCode Q8_SetBaudRate(uint8_t port, uint8_t address, int32_t baudCode);
Q8USER_API Q8StatusCode Q8_SetAddress(uint8_t port, uint8_t address, uint8_t deviceType,
                                      uint32_t serialNumber, uint8_t newAddress);
/* Parity and framing changes re-open the port with the new setting once the device has taken it;
 * a device that refuses (its status byte, in either framing) is returned and the host stays as
 * it was. Any nonzero protocol is Modbus and is sent to the device as 1. */
Q8USER_API Q8StatusCode Q8_SetParity(uint8_t port, uint8_t address, int32_t parity);
Q8USER_API Q8StatusCode Q8_SetProtocol(uint8_t port, uint8_t address, int32_t protocol);

/* Export numbers. Entry n of the table is the address of export n (1..44); entry 0 is null.
 * Callers that bind by number cast the entry to the function's own type. */
#define Q8USER_EXPORT_COUNT 44
typedef void (*Q8ExportFunction)(void);
Q8USER_API extern const Q8ExportFunction Q8User_ExportTable[Q8USER_EXPORT_COUNT + 1];

#ifdef __cplusplus
}
#endif

#endif /* Q8USER_H */
