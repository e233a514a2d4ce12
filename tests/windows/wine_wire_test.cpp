// The Windows DLLs on a serial line: run under Wine against q8sim on pseudo-terminals, which
// run_wine_tests links into the Wine prefix as COM5 to COM10 (see the port table below). Checks
// the export numbers at run time, transactions in both framings, time-outs, settings changes
// and a firmware transfer with its sum check, all through the Windows serial API.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Q8Factory.h"
#include "Q8User.h"

namespace {

// The lines run_wine_tests sets up (q8sim --no-live, default device values otherwise).
constexpr uint8_t kStandardPort = 5;  // address 5 (serial 4711) and 9, Standard, 9600 8N1
constexpr uint8_t kModbusPort = 6;    // address 7, Modbus, 115200 8E1
constexpr uint8_t kSettingsPort = 7;  // address 3, Standard, 9600 8N1
constexpr uint8_t kFirmwarePort = 8;  // address 1, Standard, 115200 8N1
constexpr uint8_t kWrongSumPort = 9;  // address 1, Standard, 115200 8N1, reports a wrong sum
constexpr uint8_t kLatePort = 10;     // address 2, Standard, 9600 8N1: 1st request answered late

using Millis = std::chrono::milliseconds;

template <typename Body>
Millis TimeOf(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

// Closes every port after each test, so that each starts from a closed table.
class WineLine : public ::testing::Test {
  protected:
    void TearDown() override { Q8_CloseComm(255); }
};

// ---------------------------------------------------------------------------------------------
// Export numbers as the Windows loader resolves them

struct NumberedExport {
    const char* name;
    WORD number;
};

void ExpectNumbersMatchNames(const wchar_t* library, const std::vector<const char*>& names) {
    const HMODULE module = ::GetModuleHandleW(library);
    ASSERT_NE(module, nullptr);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto number = static_cast<WORD>(i + 1);
        const FARPROC byNumber = ::GetProcAddress(module, MAKEINTRESOURCEA(number));
        const FARPROC byName = ::GetProcAddress(module, names[i]);
        EXPECT_NE(byName, nullptr) << names[i];
        EXPECT_EQ(byNumber, byName) << names[i] << " @" << number;
    }
    EXPECT_EQ(::GetProcAddress(module, MAKEINTRESOURCEA(names.size() + 1)), nullptr);
    EXPECT_EQ(::GetProcAddress(module, MAKEINTRESOURCEA(0)), nullptr);
}

TEST(WineExports, EveryNumberResolvesToItsNamedFunction) {
    ExpectNumbersMatchNames(L"Q8User.dll", {"Q8_InitComm",
                                            "Q8_CloseComm",
                                            "Q8_SetBaudRate",
                                            "Q8_GetAllAngles",
                                            "Q8_GetAngle",
                                            "Q8_SetAngle",
                                            "Q8_GetAllAngleOffsets",
                                            "Q8_SetAngleOffset",
                                            "Q8_GetAllData",
                                            "Q8_GetAllDirections",
                                            "Q8_SetDirection",
                                            "Q8_GetDamping",
                                            "Q8_SetDamping",
                                            "Q8_GetAngleOutputRange",
                                            "Q8_SetAngleOutputRange",
                                            "Q8_GetDeviceInfo",
                                            "Q8_Read",
                                            "Q8_Send",
                                            "Q8_SetTimeout",
                                            "Q8_WaitOnCom",
                                            "Q8_PingAddress",
                                            "Q8_SetAddress",
                                            "Q8_GetLastTransactionTime",
                                            "Purge",
                                            "Q8_InitCommSettingProtocol",
                                            "Q8_SetProtocol",
                                            "Q8_SetParity",
                                            "Q8_GetProtocol",
                                            "Q8_InitCommSettingProtocolAndParity",
                                            "DecodeAcceleration",
                                            "DecodeAccelerationGain",
                                            "DecodeAccelerationOffset",
                                            "DecodeAngle",
                                            "DecodeTemperature",
                                            "DecodeUnsignedLong",
                                            "EncodeAccelerationGain",
                                            "EncodeAccelerationOffset",
                                            "EncodeAngle",
                                            "EncodeUnsignedLong",
                                            "GetLastStatus",
                                            "IsCRCValid",
                                            "IsCheckSumValid",
                                            "UpdateCRC",
                                            "UpdateCheckSum"});
    ExpectNumbersMatchNames(L"Q8Factory.dll", {"Q8_GetTable",
                                               "Q8_GetAllFactoryAngleOffsets",
                                               "Q8_GetAllDataUncorrected",
                                               "Q8_GetPWMPeriod",
                                               "Q8_GetPWMPeriodTarget",
                                               "Q8_GetHeaterControl",
                                               "Q8_GetMaximumPower",
                                               "Q8_GetMultiDropDelay",
                                               "Q8_GetComType",
                                               "Q8_GetBoardID",
                                               "Q8_ClearAllTables",
                                               "Q8_WriteOneTable",
                                               "Q8_SetFactoryAngleOffset",
                                               "Q8_WriteSerialNumber",
                                               "Q8_SetPWMPeriodTarget",
                                               "Q8_SetHeaterControl",
                                               "Q8_SetMaximumPower",
                                               "Q8_SetComType",
                                               "Q8_SetMultiDropDelay",
                                               "Q8_SetMultiDropDelayEx",
                                               "Q8_SetMultiDropDelayRollCall",
                                               "Q8_EnableFirmwareUpdate",
                                               "Q8_EraseFlash",
                                               "Q8_UpdateFirmware",
                                               "Q8_ResetDevice"});
}

TEST(WineLibrary, UnloadMutexExistsWhileTheLibraryIsLoaded) {
    // Created (not owned) at load; a process can take it, as the library does when it unloads.
    const HANDLE mutex = ::OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, "NRV_Q8USERMutex");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(::WaitForSingleObject(mutex, 1000), WAIT_OBJECT_0);
    EXPECT_NE(::ReleaseMutex(mutex), 0);
    ::CloseHandle(mutex);
}

// ---------------------------------------------------------------------------------------------
// Transactions in both framings

TEST_F(WineLine, StandardFramingReadsWritesAndPings) {
    ASSERT_EQ(Q8_InitComm(kStandardPort, 4), Q8_STATUS_OK);
    double a0 = 0, a1 = 0, a2 = 0, t = 0;
    ASSERT_EQ(Q8_GetAllAngles(kStandardPort, 5, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    EXPECT_EQ(a0, 1.234);
    EXPECT_EQ(a1, -2.5);
    EXPECT_EQ(a2, 45.0);
    EXPECT_EQ(t, 23.45);
    EXPECT_GT(Q8_GetLastTransactionTime(), 0.0);
    EXPECT_LT(Q8_GetLastTransactionTime(), 1.0);

    uint32_t serial = 0;
    std::array<uint8_t, 6> version{}, product{};
    uint16_t calibration = 0;
    ASSERT_EQ(
        Q8_GetDeviceInfo(kStandardPort, 5, &serial, version.data(), product.data(), &calibration),
        Q8_STATUS_OK);
    EXPECT_EQ(serial, 4711U);
    EXPECT_EQ(std::string(product.begin(), product.end()), "Q8INCL");

    ASSERT_EQ(Q8_SetDamping(kStandardPort, 9, 1234), Q8_STATUS_OK);
    uint16_t damping = 0;
    ASSERT_EQ(Q8_GetDamping(kStandardPort, 9, &damping), Q8_STATUS_OK);
    EXPECT_EQ(damping, 1234);

    // A raw transaction: the read of all angles is three bytes, its reply 18 with a checksum.
    const uint8_t request[] = {0x05, 0x01, 0x80};
    std::array<uint8_t, 18> reply{};
    uint32_t length = 18;
    ASSERT_EQ(Q8_Send(kStandardPort, 3, request, &length, reply.data()), Q8_STATUS_OK);
    EXPECT_EQ(length, 18U);
    EXPECT_EQ(reply[0], 5);
    EXPECT_EQ(reply[2], 0x80);
    EXPECT_EQ(IsCheckSumValid(reply.data(), 17), 1);

    std::array<uint8_t, 8> addresses{}, types{};
    std::array<uint32_t, 8> serials{};
    uint8_t count = 8;
    ASSERT_EQ(
        Q8_PingAddress(kStandardPort, 0x7E, addresses.data(), types.data(), serials.data(), &count),
        Q8_STATUS_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(addresses[0], 5);
    EXPECT_EQ(addresses[1], 9);
    EXPECT_EQ(serials[0], 4711U);
}

TEST_F(WineLine, ModbusFramingWithEvenParity) {
    // Without the device's parity the device hears nothing it understands.
    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kModbusPort, 1, 0, 0), Q8_STATUS_OK);
    double angle = 7.0;
    EXPECT_EQ(Q8_GetAngle(kModbusPort, 7, 0, &angle), Q8_STATUS_NO_DATA);
    EXPECT_EQ(angle, 7.0);

    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kModbusPort, 1, 0, 2), Q8_STATUS_OK);
    EXPECT_EQ(Q8_GetProtocol(kModbusPort), 1);
    double a0 = 0, a1 = 0, a2 = 0, t = 0;
    ASSERT_EQ(Q8_GetAllAngles(kModbusPort, 7, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    EXPECT_EQ(a0, 1.234);
    EXPECT_EQ(t, 23.45);
    EXPECT_EQ(GetLastStatus(), 0);
    ASSERT_EQ(Q8_SetAngleOffset(kModbusPort, 7, 1, -0.125), Q8_STATUS_OK);
    double o0 = 0, o1 = 0, o2 = 0;
    ASSERT_EQ(Q8_GetAllAngleOffsets(kModbusPort, 7, &o0, &o1, &o2), Q8_STATUS_OK);
    EXPECT_EQ(o1, -0.125);

    // The Modbus read of all angles: address, 0x6E, length, command, CRC low byte first.
    uint8_t request[6] = {0x07, 0x6E, 0x03, 0x80};
    UpdateCRC(request, 4);
    std::array<uint8_t, 20> reply{};
    uint32_t length = 20;
    ASSERT_EQ(Q8_Send(kModbusPort, 6, request, &length, reply.data()), Q8_STATUS_OK);
    EXPECT_EQ(reply[3], 0x80);
    EXPECT_EQ(IsCRCValid(reply.data(), 18), 1);
}

// ---------------------------------------------------------------------------------------------
// Time-outs, with bounds wide enough for a loaded machine and Wine's serial emulation

TEST_F(WineLine, TimeoutsEndReadsAndWaitsWithinBounds) {
    ASSERT_EQ(Q8_InitComm(kStandardPort, 4), Q8_STATUS_OK);
    double a0 = 0, a1 = 0, a2 = 0, t = 0;
    // Nobody answers at 44: two reads of 18 bytes, each ending after 4 x 18 + 150 ms.
    Millis took = TimeOf([&] {
        EXPECT_EQ(Q8_GetAllAngles(kStandardPort, 44, &a0, &a1, &a2, &t), Q8_STATUS_NO_DATA);
    });
    EXPECT_GE(took, Millis(400));
    EXPECT_LT(took, Millis(3000));

    ASSERT_EQ(Q8_SetTimeout(kStandardPort, 600), Q8_STATUS_OK);
    took = TimeOf([&] {
        EXPECT_EQ(Q8_GetAllAngles(kStandardPort, 44, &a0, &a1, &a2, &t), Q8_STATUS_NO_DATA);
    });
    EXPECT_GE(took, Millis(1250));  // 2 x (72 + 600)
    EXPECT_LT(took, Millis(5000));
    ASSERT_EQ(Q8_SetTimeout(kStandardPort, 150), Q8_STATUS_OK);

    took = TimeOf([&] { EXPECT_EQ(Purge(kStandardPort), Q8_STATUS_OK); });  // one quiet read
    EXPECT_GE(took, Millis(140));
    EXPECT_LT(took, Millis(2000));

    // Waits count on the millisecond tick count, which Windows (and Wine) advance in steps of
    // 10 to 16 ms: a wait may end up to one step early by a finer clock.
    took = TimeOf([&] { EXPECT_EQ(Q8_WaitOnCom(kStandardPort, 1, 300), Q8_STATUS_NO_DATA); });
    EXPECT_GE(took, Millis(300 - 20));
    EXPECT_LT(took, Millis(2500));
    EXPECT_EQ(Q8_WaitOnCom(kStandardPort, 0, 5000), Q8_STATUS_OK);  // one pass

    std::array<uint8_t, 7> buffer{};
    uint32_t count = 7;
    took = TimeOf(
        [&] { EXPECT_EQ(Q8_Read(kStandardPort, &count, buffer.data()), Q8_STATUS_NO_DATA); });
    EXPECT_EQ(count, 0U);
    EXPECT_GE(took, Millis(800 - 20));
    EXPECT_LT(took, Millis(3000));

    // The line still works after all that.
    EXPECT_EQ(Q8_GetAllAngles(kStandardPort, 5, &a0, &a1, &a2, &t), Q8_STATUS_OK);
}

TEST_F(WineLine, AFailedTransactionReadsALateReplyAwayBeforeItReturns) {
    // The line's first request is answered 700 ms late: after its read gave up (4 x 6 + 400 ms),
    // while the retry has been answered. The call returns only once the line has been quiet for
    // the reply's window, so the late reply is gone with it.
    ASSERT_EQ(Q8_InitComm(kLatePort, 4), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetTimeout(kLatePort, 400), Q8_STATUS_OK);
    uint16_t damping = 0;
    const Millis failed =
        TimeOf([&] { EXPECT_EQ(Q8_GetDamping(kLatePort, 2, &damping), Q8_STATUS_OK); });
    EXPECT_EQ(damping, 321);
    EXPECT_GE(failed, Millis(700));
    EXPECT_LT(failed, Millis(6000));  // hang guard
    EXPECT_EQ(Q8_WaitOnCom(kLatePort, 1, 600), Q8_STATUS_NO_DATA);

    // A clean transaction does not wait for a quiet line.
    damping = 0;
    const Millis clean =
        TimeOf([&] { EXPECT_EQ(Q8_GetDamping(kLatePort, 2, &damping), Q8_STATUS_OK); });
    EXPECT_EQ(damping, 321);
    EXPECT_LT(clean, failed / 2);
}

TEST_F(WineLine, PortErrorsComeFromTheWindowsLayer) {
    EXPECT_EQ(Q8_InitComm(0, 4), Q8_STATUS_INVALID_PORT);
    EXPECT_EQ(Q8_InitComm(kStandardPort, 5), Q8_STATUS_BAD_PARAMETER);
    EXPECT_EQ(Q8_InitComm(42, 4), Q8_STATUS_OPEN_FAILED);  // no COM42 in the prefix
    EXPECT_EQ(Q8_SetTimeout(kStandardPort, 150), Q8_STATUS_PORT_NOT_OPEN);
    ASSERT_EQ(Q8_InitComm(kStandardPort, 4), Q8_STATUS_OK);
    // (Wine does not refuse a second open of a COM device, so exclusivity is not checked here.)
    EXPECT_EQ(Q8_CloseComm(kStandardPort), Q8_STATUS_OK);
    EXPECT_EQ(Q8_CloseComm(kStandardPort), Q8_STATUS_PORT_NOT_OPEN);
}

// ---------------------------------------------------------------------------------------------
// Settings changes: the device and the host's port move together

TEST_F(WineLine, BaudRateParityFramingAndAddressChanges) {
    ASSERT_EQ(Q8_InitComm(kSettingsPort, 4), Q8_STATUS_OK);
    double a0 = 0, a1 = 0, a2 = 0, t = 0;
    ASSERT_EQ(Q8_GetAllAngles(kSettingsPort, 3, &a0, &a1, &a2, &t), Q8_STATUS_OK);

    ASSERT_EQ(Q8_SetBaudRate(kSettingsPort, 3, 0), Q8_STATUS_OK);  // 115200
    ASSERT_EQ(Q8_GetAllAngles(kSettingsPort, 3, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetProtocol(kSettingsPort, 3, 1), Q8_STATUS_OK);  // Modbus
    EXPECT_EQ(Q8_GetProtocol(kSettingsPort), 1);
    ASSERT_EQ(Q8_GetAllAngles(kSettingsPort, 3, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetAddress(kSettingsPort, 3, 4, 1000, 200), Q8_STATUS_OK);
    ASSERT_EQ(Q8_GetAllAngles(kSettingsPort, 200, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    EXPECT_EQ(a2, 45.0);

    // The device really moved: at its old settings nobody answers any more.
    ASSERT_EQ(Q8_InitComm(kSettingsPort, 4), Q8_STATUS_OK);
    EXPECT_EQ(Q8_GetAllAngles(kSettingsPort, 200, &a0, &a1, &a2, &t), Q8_STATUS_NO_DATA);
    ASSERT_EQ(Q8_InitCommSettingProtocol(kSettingsPort, 1, 0), Q8_STATUS_OK);
    ASSERT_EQ(Q8_GetAllAngles(kSettingsPort, 200, &a0, &a1, &a2, &t), Q8_STATUS_OK);

    // Parity last: Wine refuses to set the line of a pseudo-terminal that already carries a
    // parity (the pty drops the parity-enable bit, and the read-back then fails), so a re-open
    // from odd parity cannot be done here; a real port has no such trouble.
    ASSERT_EQ(Q8_SetParity(kSettingsPort, 200, 1), Q8_STATUS_OK);  // odd
    ASSERT_EQ(Q8_GetAllAngles(kSettingsPort, 200, &a0, &a1, &a2, &t), Q8_STATUS_OK);
    EXPECT_EQ(Q8_GetProtocol(kSettingsPort), 1);
}

// ---------------------------------------------------------------------------------------------
// Factory commands through the six functions bound by number, and a firmware transfer

std::vector<uint8_t> FirmwareImage() {
    const char* path = std::getenv("Q8_FIRMWARE_IMAGE");
    if (path == nullptr) return {};
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST_F(WineLine, TablesAndFirmwareTransferWithTheSumCheck) {
    const std::vector<uint8_t> image = FirmwareImage();
    ASSERT_EQ(image.size(), static_cast<std::size_t>(Q8_FIRMWARE_IMAGE_SIZE))
        << "Q8_FIRMWARE_IMAGE must name the 32768-byte image";
    ASSERT_EQ(Q8_InitComm(kFirmwarePort, 0), Q8_STATUS_OK);

    std::array<int32_t, Q8_TABLE_ENTRIES> table{};
    for (int i = 0; i < Q8_TABLE_ENTRIES; ++i) table[i] = (i - 18) * 911;
    ASSERT_EQ(Q8_WriteOneTable(kFirmwarePort, 1, 2, 1, table.data()), Q8_STATUS_OK);
    std::array<int32_t, Q8_TABLE_ENTRIES> back{};
    ASSERT_EQ(Q8_GetTable(kFirmwarePort, 1, 2, 1, back.data()), Q8_STATUS_OK);
    EXPECT_EQ(back, table);

    ASSERT_EQ(Q8_EnableFirmwareUpdate(kFirmwarePort, 1), Q8_STATUS_OK);
    ASSERT_EQ(Q8_EraseFlash(kFirmwarePort, 1), Q8_STATUS_OK);
    const Millis took =
        TimeOf([&] { EXPECT_EQ(Q8_UpdateFirmware(kFirmwarePort, 1, image.data()), Q8_STATUS_OK); });
    std::printf("firmware transfer under Wine: %lld ms\n", static_cast<long long>(took.count()));
    ASSERT_EQ(Q8_ResetDevice(kFirmwarePort, 1), Q8_STATUS_OK);
    // The reset is write-only: give it time to reach the device at the old rate, and the
    // device time to restart, before the port moves to 9600 (as the updater's reconnect does).
    ::Sleep(500);

    // After the restart the device answers as a freshly updated one: address 127 at 9600.
    ASSERT_EQ(Q8_InitComm(kFirmwarePort, 4), Q8_STATUS_OK);
    uint32_t serial = 0;
    std::array<uint8_t, 6> version{}, product{};
    uint16_t calibration = 0;
    ASSERT_EQ(
        Q8_GetDeviceInfo(kFirmwarePort, 127, &serial, version.data(), product.data(), &calibration),
        Q8_STATUS_OK);
    EXPECT_EQ(std::string(version.begin(), version.end()), "  1.12");
}

TEST_F(WineLine, FirmwareTransferReportsAWrongSum) {
    const std::vector<uint8_t> image = FirmwareImage();
    ASSERT_EQ(image.size(), static_cast<std::size_t>(Q8_FIRMWARE_IMAGE_SIZE));
    ASSERT_EQ(Q8_InitComm(kWrongSumPort, 0), Q8_STATUS_OK);
    ASSERT_EQ(Q8_EnableFirmwareUpdate(kWrongSumPort, 1), Q8_STATUS_OK);
    ASSERT_EQ(Q8_EraseFlash(kWrongSumPort, 1), Q8_STATUS_OK);
    EXPECT_EQ(Q8_UpdateFirmware(kWrongSumPort, 1, image.data()), Q8_STATUS_COMMAND_FAILED);
}

}  // namespace
