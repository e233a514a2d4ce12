// Calibration tables, factory angle offsets, uncorrected data, PWM, heater, power, serial number,
// communication type and board ID.
#include <array>
#include <cmath>
#include <cstdint>

#include "Q8Factory.h"
#include "commands/command_codes.h"
#include "link/boundary.h"
#include "link/factory_state.h"
#include "link/frames.h"

using namespace q8factory;

namespace {

// Each length counts three bytes ahead of the data and one after it, so 37 entries of two bytes
// give 3 + 74 + 1 = 78. The plain numbers below follow the same sum: 16 leaves twelve data bytes,
// 46 leaves 42, 8 leaves four, 6 leaves two and 5 leaves one.
constexpr uint32_t kTableReplyLength = 3 + 2 * Q8_TABLE_ENTRIES + 1;  // 78
constexpr uint32_t kFactoryOffsetsReplyLength = 16;
constexpr uint32_t kUncorrectedDataReplyLength = 46;
constexpr uint32_t kUnsignedLongReplyLength = 8;
constexpr uint32_t kTwoBytesReplyLength = 6;
constexpr uint32_t kOneByteReplyLength = 5;

bool usesModbus(uint8_t port) {
    // Any nonzero protocol value counts as Modbus. The callers ask before they build a request, so
    // a refusal sends nothing.
    return factoryState().user.getProtocol(port) != 0;
}

// A parameterless read that returns one data byte.
Q8StatusCode readOneByte(uint8_t port, uint8_t address, uint8_t code, uint8_t* value) {
    const Q8StatusCode result =
        readTransaction(port, buildReadRequest(address, code), kOneByteReplyLength);
    // The reply sits in a buffer shared by all calls, so the byte is copied out at once. On a
    // nonzero result the caller's value stays as it was.
    if (result == 0) *value = replyData()[0];
    return result;
}

Q8StatusCode readUnsignedLong(uint8_t port, uint8_t address, uint8_t code, uint32_t* value) {
    const Q8StatusCode result =
        readTransaction(port, buildReadRequest(address, code), kUnsignedLongReplyLength);
    // Same contract as readOneByte, but the four data bytes are decoded into one 32-bit number;
    // both PWM reads come through here.
    if (result == 0) *value = DecodeUnsignedLong(replyData());
    return result;
}

Q8StatusCode writeUnsignedLong(uint8_t port, uint8_t address, uint8_t code, uint32_t value) {
    std::array<uint8_t, 4> parameters{};
    // The value is encoded into a local array first, and buildWriteRequest then joins it to the
    // address and code. The full 32-bit range is passed on without a check.
    EncodeUnsignedLong(value, parameters.data());
    return writeTransaction(port, buildWriteRequest(address, code, parameters), kWriteWindow);
}

// Power travels in tenths: the low byte of power x 10 truncated toward zero.
uint8_t powerInTenths(double power) {
    // Truncation drops the rest of a tenth: 12.34 becomes 123.4 and then 123.
    const double tenths = std::trunc(power * 10.0);
    // NaN and the infinities have no low byte, so they are sent as 0.
    if (!std::isfinite(tenths)) return 0;
    // One byte holds at most 25.5 in tenths; beyond that the value wraps, so 30.0 becomes 300 and
    // leaves 44.
    double lowByte = std::fmod(tenths, 256.0);  // exact, and avoids an out-of-range conversion
    // fmod keeps the sign of its first argument. A power of -0.5 gives -5, and adding 256 makes it
    // 251, the low byte of -5 in two's complement.
    if (lowByte < 0) lowByte += 256.0;
    return static_cast<uint8_t>(lowByte);
}

}  // namespace

extern "C" {

Q8StatusCode Q8_GetTable(uint8_t port, uint8_t address, uint8_t tableIndex1, uint8_t tableIndex2,
                         int32_t* values) {
    if (!allPresent(values)) return Q8_STATUS_BAD_PARAMETER;
    // The return type is spelled out so that the literal 0 and the status values need not deduce
    // to the same type.
    return guarded([&]() -> Q8StatusCode {
        // The two indices select the table and travel as request parameters, in the same order
        // that Q8_WriteOneTable puts them ahead of its entries.
        const std::array<uint8_t, 2> parameters{tableIndex1, tableIndex2};
        const Q8StatusCode result =
            readTransaction(port, buildReadRequest(address, kGetTable, parameters),
                            kTableReplyLength, kTableWindow);
        if (result != 0) return result;
        const uint8_t* data = replyData();
        for (int i = 0; i < Q8_TABLE_ENTRIES; ++i) {
            // Entries arrive high byte first. The cast to int16_t restores the sign before the
            // value widens: bytes 0xFF 0xFE make 65534, which becomes -2 in the caller's array.
            const auto entry = static_cast<int16_t>((data[2 * i] << 8) | data[2 * i + 1]);
            values[i] = entry;
        }
        return 0;
    });
}

Q8StatusCode Q8_GetAllFactoryAngleOffsets(uint8_t port, uint8_t address, double* offset0,
                                          double* offset1, double* offset2) {
    if (!allPresent(offset0, offset1, offset2)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        const Q8StatusCode result =
            readTransaction(port, buildReadRequest(address, kGetAllFactoryAngleOffsets),
                            kFactoryOffsetsReplyLength);
        if (result != 0) return result;
        // The three offsets lie back to back, four bytes each, and fill the twelve data bytes of
        // the reply.
        const uint8_t* data = replyData();
        *offset0 = DecodeAngle(data);
        *offset1 = DecodeAngle(data + 4);
        *offset2 = DecodeAngle(data + 8);
        return 0;
    });
}

Q8StatusCode Q8_GetAllDataUncorrected(uint8_t port, uint8_t address, double* value0, double* value1,
                                      double* value2, double* value3, double* value4,
                                      double* value5, double* temperature, double* acceleration0,
                                      double* acceleration1, double* acceleration2,
                                      uint32_t* extra) {
    // All eleven outputs are checked before anything is sent, because a successful reply writes
    // every one of them without a further test.
    if (!allPresent(value0, value1, value2, value3, value4, value5, temperature, acceleration0,
                    acceleration1, acceleration2, extra))
        return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        const Q8StatusCode result = readTransaction(
            port, buildReadRequest(address, kGetAllDataUncorrected), kUncorrectedDataReplyLength);
        if (result != 0) return result;
        const uint8_t* data = replyData();
        double* values[] = {value0, value1, value2, value3, value4, value5};
        // The six angles take data bytes 0 to 23. The temperature follows at 24 in two bytes, the
        // accelerations at 26, 30 and 34, and the last number at 38 to 41, which makes up the 42
        // data bytes. Moving one field means shifting all those after it and the reply length.
        for (int i = 0; i < 6; ++i) *values[i] = DecodeAngle(data + 4 * i);
        *temperature = DecodeTemperature(data + 24);
        *acceleration0 = DecodeAcceleration(data + 26);
        *acceleration1 = DecodeAcceleration(data + 30);
        *acceleration2 = DecodeAcceleration(data + 34);
        *extra = DecodeUnsignedLong(data + 38);
        return 0;
    });
}

Q8StatusCode Q8_GetPWMPeriod(uint8_t port, uint8_t address, uint32_t* period) {
    if (!allPresent(period)) return Q8_STATUS_BAD_PARAMETER;
    return guarded(
        [&]() -> Q8StatusCode { return readUnsignedLong(port, address, kGetPWMPeriod, period); });
}

Q8StatusCode Q8_GetPWMPeriodTarget(uint8_t port, uint8_t address, uint32_t* target) {
    if (!allPresent(target)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        return readUnsignedLong(port, address, kGetPWMPeriodTarget, target);
    });
}

Q8StatusCode Q8_GetHeaterControl(uint8_t port, uint8_t address, uint8_t* control1,
                                 uint8_t* control2) {
    if (!allPresent(control1, control2)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        const Q8StatusCode result = readTransaction(
            port, buildReadRequest(address, kGetHeaterControl), kTwoBytesReplyLength);
        if (result != 0) return result;
        *control1 = replyData()[0];
        *control2 = replyData()[1];
        return 0;
    });
}

Q8StatusCode Q8_GetMaximumPower(uint8_t port, uint8_t address, double* power) {
    if (!allPresent(power)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        // The raw byte goes to a local because the caller's unit is ten times larger: a byte of
        // 125 is returned as 12.5, and 25.5 is the highest power that can be read.
        uint8_t tenths = 0;
        const Q8StatusCode result = readOneByte(port, address, kGetMaximumPower, &tenths);
        if (result == 0) *power = tenths / 10.0;
        return result;
    });
}

Q8StatusCode Q8_GetMultiDropDelay(uint8_t port, uint8_t address, uint8_t* delay) {
    if (!allPresent(delay)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        // The check runs ahead of readOneByte, so on a Modbus port delay is left untouched.
        if (usesModbus(port)) return Q8_STATUS_NOT_ACCEPTED;
        return readOneByte(port, address, kGetMultiDropDelay, delay);
    });
}

Q8StatusCode Q8_GetComType(uint8_t port, uint8_t address, uint8_t* comType) {
    if (!allPresent(comType)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        if (usesModbus(port)) return Q8_STATUS_NOT_ACCEPTED;
        return readOneByte(port, address, kComType, comType);
    });
}

Q8StatusCode Q8_GetBoardID(uint8_t port, uint8_t address, uint8_t* boardId) {
    if (!allPresent(boardId)) return Q8_STATUS_BAD_PARAMETER;
    return guarded(
        [&]() -> Q8StatusCode { return readOneByte(port, address, kGetBoardID, boardId); });
}

Q8StatusCode Q8_ClearAllTables(uint8_t port, uint8_t address) {
    return guarded([&]() -> Q8StatusCode {
        // The command has no parameters: the address and the code alone clear the tables, and the
        // status of the transaction is the result.
        return writeTransaction(port, buildWriteRequest(address, kClearAllTables), kWriteWindow);
    });
}

Q8StatusCode Q8_WriteOneTable(uint8_t port, uint8_t address, uint8_t tableIndex1,
                              uint8_t tableIndex2, const int32_t* values) {
    if (!allPresent(values)) return Q8_STATUS_BAD_PARAMETER;
    return guarded([&]() -> Q8StatusCode {
        // Two index bytes and 37 entries of two bytes make 76 parameter bytes, with the entries
        // starting at position 2.
        std::array<uint8_t, 2 + 2 * Q8_TABLE_ENTRIES> parameters{};
        parameters[0] = tableIndex1;
        parameters[1] = tableIndex2;
        for (int i = 0; i < Q8_TABLE_ENTRIES; ++i) {
            // Going through uint32_t makes the bytes of a negative entry well defined: -2 is sent
            // as 0xFF 0xFE, which Q8_GetTable turns back into -2. An entry outside the 16-bit
            // range changes on the way, so 70000 is sent as 0x1170 and reads back as 4464.
            const auto entry = static_cast<uint32_t>(values[i]);  // only the low 16 bits travel
            parameters[2 + 2 * i] = static_cast<uint8_t>(entry >> 8);
            parameters[3 + 2 * i] = static_cast<uint8_t>(entry);
        }
        return writeTransaction(port, buildWriteRequest(address, kWriteOneTable, parameters),
                                kTableWindow);
    });
}

Q8StatusCode Q8_SetFactoryAngleOffset(uint8_t port, uint8_t address, int32_t axis, double offset) {
    return guarded([&]() -> Q8StatusCode {
        // The range is tested on the signed value before the cast below, which would turn -1 into
        // 255.
        if (axis < 0 || axis > 2) return Q8_STATUS_INVALID_AXIS;
        // Only the first byte is set here; the other four start at zero and are the room for the
        // encoded angle, which is written from position 1.
        std::array<uint8_t, 5> parameters{static_cast<uint8_t>(axis)};
        EncodeAngle(offset, parameters.data() + 1);
        return writeTransaction(
            port, buildWriteRequest(address, kSetFactoryAngleOffset, parameters), kWriteWindow);
    });
}

Q8StatusCode Q8_WriteSerialNumber(uint8_t port, uint8_t address, uint32_t serialNumber) {
    return guarded([&]() -> Q8StatusCode {
        return writeUnsignedLong(port, address, kWriteSerialNumber, serialNumber);
    });
}

Q8StatusCode Q8_SetPWMPeriodTarget(uint8_t port, uint8_t address, uint32_t target) {
    return guarded([&]() -> Q8StatusCode {
        return writeUnsignedLong(port, address, kSetPWMPeriodTarget, target);
    });
}

Q8StatusCode Q8_SetHeaterControl(uint8_t port, uint8_t address, uint8_t control1,
                                 uint8_t control2) {
    return guarded([&]() -> Q8StatusCode {
        // control1 goes first, matching the order in which Q8_GetHeaterControl takes the two bytes
        // from its reply.
        const std::array<uint8_t, 2> parameters{control1, control2};
        return writeTransaction(port, buildWriteRequest(address, kSetHeaterControl, parameters),
                                kWriteWindow);
    });
}

Q8StatusCode Q8_SetMaximumPower(uint8_t port, uint8_t address, double power) {
    return guarded([&]() -> Q8StatusCode {
        // Sent under whatever time-outs are in force.
        const std::array<uint8_t, 1> parameters{powerInTenths(power)};
        return writeTransaction(port, buildWriteRequest(address, kSetMaximumPower, parameters),
                                std::nullopt);
    });
}

Q8StatusCode Q8_SetComType(uint8_t port, uint8_t address, uint8_t comType) {
    return guarded([&]() -> Q8StatusCode {
        if (usesModbus(port)) return Q8_STATUS_NOT_ACCEPTED;
        const std::array<uint8_t, 1> parameters{comType};
        // Q8_GetComType sends the same code, so it is the use of buildWriteRequest with a
        // parameter byte that makes this a write.
        return writeTransaction(port, buildWriteRequest(address, kComType, parameters),
                                kWriteWindow);
    });
}

}  // extern "C"
