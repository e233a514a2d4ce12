/* Q8Factory: factory command library for Q8 inclination sensors.
 *
 * Plain C interface built on Q8User (see Q8User.h for the port, address and status-code
 * conventions). Adds the calibration-table, factory-setting, multi-drop and firmware-transfer
 * commands. Every function takes the port and the device address first and returns a status
 * code: 0 success, 1..127 the device's status byte passed through, 128..137 link errors.
 * Outputs are written only on success, except where a function documents an in/out count.
 * A missing pointer that a function needs is refused with 3 before anything is sent.
 *
 * The library speaks the Standard framing only: switch device and port to the Standard protocol
 * before using it. It works on ports opened through Q8User and keeps no state between calls
 * other than its request and reply buffers; it expects one call at a time.
 */
#ifndef Q8FACTORY_H
#define Q8FACTORY_H

#include <stdint.h>

#include "Q8User.h"

#if defined(Q8FACTORY_BUILDING)
#define Q8FACTORY_API __attribute__((visibility("default")))
#else
#define Q8FACTORY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A calibration table: 37 signed 16-bit entries on the wire, 32-bit integers for the caller
 * (sign-extended when read; only the low 16 bits are sent when written). */
#define Q8_TABLE_ENTRIES 37
/* A firmware image: exactly this many bytes, sent as 8192 packets of four bytes. */
#define Q8_FIRMWARE_IMAGE_SIZE 32768

/* Factory configuration: reads */
Q8FACTORY_API Q8StatusCode Q8_GetTable(uint8_t port, uint8_t address, uint8_t tableIndex1,
                                       uint8_t tableIndex2, int32_t* values /* Q8_TABLE_ENTRIES */);
Q8FACTORY_API Q8StatusCode Q8_GetAllFactoryAngleOffsets(uint8_t port, uint8_t address,
                                                        double* offset0, double* offset1,
                                                        double* offset2);
Q8FACTORY_API Q8StatusCode Q8_GetAllDataUncorrected(uint8_t port, uint8_t address, double* value0,
                                                    double* value1, double* value2, double* value3,
                                                    double* value4, double* value5,
                                                    double* temperature, double* acceleration0,
                                                    double* acceleration1, double* acceleration2,
                                                    uint32_t* extra);
Q8FACTORY_API Q8StatusCode Q8_GetPWMPeriod(uint8_t port, uint8_t address, uint32_t* period);
Q8FACTORY_API Q8StatusCode Q8_GetPWMPeriodTarget(uint8_t port, uint8_t address, uint32_t* target);
Q8FACTORY_API Q8StatusCode Q8_GetHeaterControl(uint8_t port, uint8_t address, uint8_t* control1,
                                               uint8_t* control2);
Q8FACTORY_API Q8StatusCode Q8_GetMaximumPower(uint8_t port, uint8_t address, double* power);
/* Returns 1 without sending when the port uses the Modbus framing. */
Q8FACTORY_API Q8StatusCode Q8_GetMultiDropDelay(uint8_t port, uint8_t address, uint8_t* delay);
/* Returns 1 without sending when the port uses the Modbus framing. */
Q8FACTORY_API Q8StatusCode Q8_GetComType(uint8_t port, uint8_t address, uint8_t* comType);
Q8FACTORY_API Q8StatusCode Q8_GetBoardID(uint8_t port, uint8_t address, uint8_t* boardId);

/* Factory configuration: writes. Result: the link error, else the device's status byte. */
Q8FACTORY_API Q8StatusCode Q8_ClearAllTables(uint8_t port, uint8_t address);
Q8FACTORY_API Q8StatusCode Q8_WriteOneTable(uint8_t port, uint8_t address, uint8_t tableIndex1,
                                            uint8_t tableIndex2,
                                            const int32_t* values /* Q8_TABLE_ENTRIES */);
/* axis 0..2; any other axis returns 135 without sending. */
Q8FACTORY_API Q8StatusCode Q8_SetFactoryAngleOffset(uint8_t port, uint8_t address, int32_t axis,
                                                    double offset);
Q8FACTORY_API Q8StatusCode Q8_WriteSerialNumber(uint8_t port, uint8_t address,
                                                uint32_t serialNumber);
Q8FACTORY_API Q8StatusCode Q8_SetPWMPeriodTarget(uint8_t port, uint8_t address, uint32_t target);
Q8FACTORY_API Q8StatusCode Q8_SetHeaterControl(uint8_t port, uint8_t address, uint8_t control1,
                                               uint8_t control2);
/* power in watts; sent in tenths, truncated toward zero (low byte). */
Q8FACTORY_API Q8StatusCode Q8_SetMaximumPower(uint8_t port, uint8_t address, double power);
/* Returns 1 without sending when the port uses the Modbus framing. */
Q8FACTORY_API Q8StatusCode Q8_SetComType(uint8_t port, uint8_t address, uint8_t comType);

/* Multi-drop reply delay (milliseconds per address unit). A delay of 0 expects no reply and
 * returns after 500 ms.
 * Q8_SetMultiDropDelay: count in/out. To address 126 it runs a roll call (a count of 0 is taken
 * as 64) and returns the number of replies in count; to any other address (a count of 0 is
 * taken as 1) count becomes 1 or 0. */
Q8FACTORY_API Q8StatusCode Q8_SetMultiDropDelay(uint8_t port, uint8_t address, uint8_t delay,
                                                uint8_t* count);
/* count in/out; respondingAddress is written when count was nonzero on entry and a reply came. */
Q8FACTORY_API Q8StatusCode Q8_SetMultiDropDelayEx(uint8_t port, uint8_t address, uint8_t delay,
                                                  uint8_t* count, uint8_t* respondingAddress);
/* Always sent to address 126. count: in the capacity of addresses, out the number of valid
 * replies (which may exceed the capacity; only the first replies are stored). The roll call
 * ends after 255 replies, so that a line that keeps sending cannot hold it. */
Q8FACTORY_API Q8StatusCode Q8_SetMultiDropDelayRollCall(uint8_t port, uint8_t address,
                                                        uint8_t delay, uint8_t* count,
                                                        uint8_t* addresses);

/* Firmware transfer, in this order: enable, erase, update, reset. */
Q8FACTORY_API Q8StatusCode Q8_EnableFirmwareUpdate(uint8_t port, uint8_t address);
Q8FACTORY_API Q8StatusCode Q8_EraseFlash(uint8_t port, uint8_t address);
/* Sends the Q8_FIRMWARE_IMAGE_SIZE bytes of image and compares the device's sum of them:
 * 0 when it matches, 5 when it differs, 136 when the device does not report it. */
Q8FACTORY_API Q8StatusCode Q8_UpdateFirmware(uint8_t port, uint8_t address, const uint8_t* image);
/* Write-only: the device restarts without answering. 132 when the adapter has gone. */
Q8FACTORY_API Q8StatusCode Q8_ResetDevice(uint8_t port, uint8_t address);

#ifdef __cplusplus
}
#endif

#endif /* Q8FACTORY_H */
