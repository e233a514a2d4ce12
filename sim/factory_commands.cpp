// Factory configuration: calibration tables, factory angle offsets, serial number, uncorrected
// data, PWM, heater, power, multi-drop delay, communication type and board ID.
#include <array>

#include "sim/command_table.h"
#include "sim/encodings.h"

namespace q8sim {
namespace {

using Reply = std::optional<std::vector<uint8_t>>;
using Params = std::span<const uint8_t>;

bool isTableIndex(uint8_t index) {
    return index < kCalibrationTableIndexCount;
}
bool isAxisIndex(uint8_t axis) {
    return axis <= 2;
}

// Does no check of its own: indices 3 and 0 would give slot 9, one past the last table. Callers
// test both with isTableIndex first.
CalibrationTable& tableAt(DeviceConfig& d, uint8_t index1, uint8_t index2) {
    return d.factory.calibrationTables[calibrationTableSlot(index1, index2)];
}

// Assigning an empty value sets every entry of all nine tables to zero.
Reply clearAllTables(DeviceConfig& d, Params) {
    d.factory.calibrationTables = {};
    return statusReply(kStatusAccepted);
}

// A table that does not exist has no 74 bytes to send: the device stays silent.
Reply getTable(DeviceConfig& d, Params p) {
    if (!isTableIndex(p[0]) || !isTableIndex(p[1])) return std::nullopt;
    std::vector<uint8_t> data;
    for (int16_t entry : tableAt(d, p[0], p[1])) putS16(data, entry);
    return data;
}

// The parameters are the two indices followed by the entries. Both indices are tested before
// anything is stored, so a refused write leaves the tables as they were.
Reply writeOneTable(DeviceConfig& d, Params p) {
    if (!isTableIndex(p[0]) || !isTableIndex(p[1])) return statusReply(kStatusBadParameter);
    CalibrationTable& table = tableAt(d, p[0], p[1]);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Entry i starts at byte 2 + 2 * i, so the last one, 36, takes bytes 74 and 75. The cast
        // restores the sign: FF FF is stored as -1.
        table[i] = static_cast<int16_t>(getU16(p.subspan(2 + 2 * i)));
    }
    return statusReply(kStatusAccepted);
}

Reply getAllFactoryAngleOffsets(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    for (double offset : d.factory.factoryOffsets) putAngle(data, offset);
    return data;
}

// The first byte picks the axis, 0 to 2, and the next four hold a signed angle in thousandths of a
// degree: 00 00 05 DC is 1500, stored as 1.5.
Reply setFactoryAngleOffset(DeviceConfig& d, Params p) {
    if (!isAxisIndex(p[0])) return statusReply(kStatusBadParameter);
    d.factory.factoryOffsets[p[0]] = getAngle(p.subspan(1));
    return statusReply(kStatusAccepted);
}

Reply writeSerialNumber(DeviceConfig& d, Params p) {
    d.serialNumber = getU32(p);
    return statusReply(kStatusAccepted);
}

Reply getAllDataUncorrected(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    for (double value : d.factory.uncorrected) putAngle(data, value);
    putTemperature(data, d.temperature);
    for (double acceleration : d.accelerations) putAcceleration(data, acceleration);
    putU32(data, d.extra);
    return data;
}

Reply getPWMPeriod(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    putU32(data, d.factory.pwmPeriod);
    return data;
}

Reply getPWMPeriodTarget(DeviceConfig& d, Params) {
    std::vector<uint8_t> data;
    putU32(data, d.factory.pwmPeriodTarget);
    return data;
}

// Changes the target alone. The period that getPWMPeriod reports is a separate field and keeps its
// value.
Reply setPWMPeriodTarget(DeviceConfig& d, Params p) {
    d.factory.pwmPeriodTarget = getU32(p);
    return statusReply(kStatusAccepted);
}

Reply getHeaterControl(DeviceConfig& d, Params) {
    return std::vector<uint8_t>{d.factory.heaterControl1, d.factory.heaterControl2};
}

Reply setHeaterControl(DeviceConfig& d, Params p) {
    d.factory.heaterControl1 = p[0];
    d.factory.heaterControl2 = p[1];
    return statusReply(kStatusAccepted);
}

Reply getMaximumPower(DeviceConfig& d, Params) {
    return std::vector<uint8_t>{d.factory.maximumPowerTenths};
}

// The byte is kept as it came, in tenths of a watt and without a range check, so 25 means 2.5 W.
Reply setMaximumPower(DeviceConfig& d, Params p) {
    d.factory.maximumPowerTenths = p[0];
    return statusReply(kStatusAccepted);
}

// The new delay holds for this very reply (sent to everyone, the device at address a answers
// a x delay ms after the request). A delay of 0 switches the multi-drop replies off.
Reply setMultiDropDelay(DeviceConfig& d, Params p) {
    // Stored before the test for 0, so switching off takes effect although no reply is sent.
    d.multiDropDelayMs = p[0];
    if (p[0] == 0) return std::nullopt;
    return statusReply(kStatusAccepted);
}

// The reply has room for one byte. A delay set by setMultiDropDelay came from one byte and so
// fits.
Reply getMultiDropDelay(DeviceConfig& d, Params) {
    return std::vector<uint8_t>{static_cast<uint8_t>(d.multiDropDelayMs)};
}

Reply getComType(DeviceConfig& d, Params) {
    return std::vector<uint8_t>{d.factory.comType};
}

Reply setComType(DeviceConfig& d, Params p) {
    d.factory.comType = p[0];
    return statusReply(kStatusAccepted);
}

Reply getBoardID(DeviceConfig& d, Params) {
    return std::vector<uint8_t>{d.factory.boardId};
}

// Two index bytes and 37 entries of two bytes each: 2 + 2 * 37 = 76.
constexpr std::size_t kTableWriteParams = 2 + 2 * kCalibrationTableEntries;

// Each row gives the code, the form, the number of parameter bytes and the handler. Handlers index
// their parameters without a length test, so the number must cover every byte they read:
// setFactoryAngleOffset needs 5, one for the axis and four for the angle. 0xB4 appears twice and
// is told apart by its form alone. The array size must follow the number of rows, since spare
// places would be filled with empty commands.
constexpr std::array<Command, 19> kFactoryCommands{{
    {0xA0, CommandForm::Write, 0, clearAllTables},
    {0xA1, CommandForm::Read, 2, getTable},
    {0xA2, CommandForm::Write, kTableWriteParams, writeOneTable},
    {0xA3, CommandForm::Read, 0, getAllFactoryAngleOffsets},
    {0xA4, CommandForm::Write, 5, setFactoryAngleOffset},
    {0xA5, CommandForm::Write, 4, writeSerialNumber},
    {0xA6, CommandForm::Read, 0, getAllDataUncorrected},
    {0xA7, CommandForm::Read, 0, getPWMPeriod},
    {0xA8, CommandForm::Read, 0, getPWMPeriodTarget},
    {0xA9, CommandForm::Write, 4, setPWMPeriodTarget},
    {0xAA, CommandForm::Read, 0, getHeaterControl},
    {0xAB, CommandForm::Write, 2, setHeaterControl},
    {0xAC, CommandForm::Read, 0, getMaximumPower},
    {0xAD, CommandForm::Write, 1, setMaximumPower},
    {0xB2, CommandForm::Write, 1, setMultiDropDelay, /*answersInTurn=*/true,
     /*answersAtBroadcastAddress=*/true},
    {0xB3, CommandForm::Read, 0, getMultiDropDelay},
    {0xB4, CommandForm::Read, 0, getComType},
    {0xB4, CommandForm::Write, 1, setComType},
    {0xB6, CommandForm::Read, 0, getBoardID},
}};

}  // namespace

// The span refers to a constant table that lives as long as the program, so callers may keep it.
std::span<const Command> factoryCommands() {
    return kFactoryCommands;
}

}  // namespace q8sim
