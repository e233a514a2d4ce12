// Command codes of the factory command set (Standard framing).
#pragma once

#include <cstdint>

namespace q8factory {

enum CommandCode : uint8_t {
    kClearAllTables = 0xA0,
    kGetTable = 0xA1,
    kWriteOneTable = 0xA2,
    kGetAllFactoryAngleOffsets = 0xA3,
    kSetFactoryAngleOffset = 0xA4,
    kWriteSerialNumber = 0xA5,
    kGetAllDataUncorrected = 0xA6,
    kGetPWMPeriod = 0xA7,
    kGetPWMPeriodTarget = 0xA8,
    kSetPWMPeriodTarget = 0xA9,
    kGetHeaterControl = 0xAA,
    kSetHeaterControl = 0xAB,
    kGetMaximumPower = 0xAC,
    kSetMaximumPower = 0xAD,
    kEnableFirmwareUpdate = 0xAE,
    kEraseFlash = 0xAF,
    kFirmwarePacket = 0xB0,
    kResetDevice = 0xB1,
    kSetMultiDropDelay = 0xB2,
    kGetMultiDropDelay = 0xB3,
    kComType = 0xB4,  // read and write differ only in the length byte
    kGetBoardID = 0xB6,
};

// Address that reaches whatever device is on the line.
inline constexpr uint8_t kAnyDevice = 0x7E;

}  // namespace q8factory
