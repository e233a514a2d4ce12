// The built library exports exactly the C interface, and its export-number table matches the
// functions the dynamic linker finds by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "Q8User.h"

namespace {

// Export numbers 1 to 44, in order.
const std::array<const char*, Q8USER_EXPORT_COUNT> kExportNames = {
    "Q8_InitComm",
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
    "UpdateCheckSum",
};

// Compares the built library with kExportNames in two ways. The first test loads the library and
// checks that each slot of its export table holds the address the dynamic linker gives for the
// name at that number. The second lists the library's dynamic symbols with nm, through RunCommand,
// and requires exactly those names plus the table itself. A new or renamed export therefore has to
// be entered in kExportNames at its number, or the tests fail.
struct DlCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

// A stream from popen must be closed with pclose, which also waits for the command to end.
struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// Returns what the command prints, or an empty string if it could not be started. Lines longer
// than the buffer arrive in pieces and are joined again.
std::string RunCommand(const std::string& command) {
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) return {};
    std::string output;
    std::array<char, 512> chunk{};
    while (fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()) != nullptr)
        output += chunk.data();
    return output;
}

TEST(ExportTable, EveryNumberIsTheFunctionOfThatName) {
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here
    // rather than at a later call.
    std::unique_ptr<void, DlCloser> library(dlopen(Q8USER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(library) << dlerror();
    auto* table = static_cast<const Q8ExportFunction*>(dlsym(library.get(), "Q8User_ExportTable"));
    ASSERT_NE(table, nullptr);
    // Slot 0 is unused, so an export number indexes the table directly. The name list starts at 0:
    // number 24 is kExportNames[23], "Purge".
    EXPECT_EQ(table[0], nullptr);
    for (std::size_t number = 1; number <= Q8USER_EXPORT_COUNT; ++number) {
        const char* name = kExportNames[number - 1];
        void* byName = dlsym(library.get(), name);
        ASSERT_NE(byName, nullptr) << name;
        EXPECT_EQ(reinterpret_cast<void*>(table[number]), byName) << number << " " << name;
    }
    // The table the test program links against is the same one.
    EXPECT_EQ(reinterpret_cast<void*>(Q8User_ExportTable[24]), reinterpret_cast<void*>(&Purge));
}

TEST(ExportTable, NothingElseIsExported) {
    // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on a chain of + that starts
    // with a temporary, once the string header comes precompiled.
    std::string command = "nm -D --defined-only '";
    command += Q8USER_LIBRARY_PATH;
    // Error text from nm joins the output, so it appears in the failure message below.
    command += "' 2>&1";
    const std::string output = RunCommand(command);
    std::set<std::string> exported;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // A defined symbol has three fields: address, type and name. Shorter lines leave name
        // empty and are skipped.
        if (!name.empty()) exported.insert(name);
    }
    std::set<std::string> expected(kExportNames.begin(), kExportNames.end());
    expected.insert("Q8User_ExportTable");
    // Comparing whole sets catches both a missing export and an internal symbol that leaked out.
    EXPECT_EQ(exported, expected) << output;
}

}  // namespace
