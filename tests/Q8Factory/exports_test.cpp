// What the library shows the world, checked without any device: exactly its 25 exports, the six
// Q8User functions it binds by export number (so not imported by name), and the refusals and
// port errors that come back before anything is sent.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "Q8Factory.h"

namespace {

// DynamicSymbols returns a set, so the test can compare the whole lists and their order does not
// matter. Adding, renaming or removing an export means changing this list and, for the port
// errors, the table of calls further down.
const std::set<std::string> kExports = {"Q8_GetTable",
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
                                        "Q8_ResetDevice"};

// Symbol names from `nm -D` with the given option, one per line of its output.
std::set<std::string> DynamicSymbols(const std::string& option) {
    // The preprocessor macro must be a string literal, since it is joined with its neighbours at
    // compile time. The single quotes keep a path with spaces as one shell word.
    const std::string command = "nm -D " + option + " '" Q8FACTORY_LIBRARY_PATH "'";
    // The pointer closes the pipe with pclose on every way out of the function. A unique_ptr does
    // not call its deleter on null, so a failed popen needs no special care here.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::set<std::string> names;
    // An empty set makes both callers fail: it differs from kExports, and the import test asserts
    // that its set is not empty.
    if (!pipe) return names;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
        std::istringstream fields(line.data());
        // The name is the last field whichever option is given. A defined symbol has an address
        // and a type letter before it, an undefined one only the letter U, so counting fields from
        // the left would not work for both.
        std::string field, last;
        while (fields >> field) last = field;
        // Cuts off a symbol version: "popen@VERS" becomes "popen". Without an '@', find gives npos
        // and substr keeps the whole name.
        if (!last.empty()) names.insert(last.substr(0, last.find('@')));
    }
    return names;
}

// Equality works both ways: a missing export fails, and so does an internal helper that has become
// visible in the dynamic symbol table.
TEST(Q8FactoryExports, ExactlyTheTwentyFiveFunctions) {
    EXPECT_EQ(DynamicSymbols("--defined-only"), kExports);
}

TEST(Q8FactoryExports, SixUserFunctionsAreBoundByNumberNotByName) {
    const std::set<std::string> imported = DynamicSymbols("--undefined-only");
    // Has to be an ASSERT: with an empty set the checks for absent names below would pass without
    // having shown anything.
    ASSERT_FALSE(imported.empty());
    EXPECT_TRUE(imported.count("Q8User_ExportTable"));
    for (const char* byNumber :
         {"Q8_Read", "Q8_Send", "Q8_SetTimeout", "Q8_WaitOnCom", "Purge", "Q8_GetProtocol"}) {
        EXPECT_FALSE(imported.count(byNumber)) << byNumber << " is imported by name";
    }
    // These are expected in the list under their own names. Finding them shows that nm does report
    // ordinary imports from the library, which gives weight to the absence of the six above.
    for (const char* byName : {"UpdateCheckSum", "IsCheckSumValid", "GetLastStatus", "EncodeAngle",
                               "DecodeAngle", "DecodeUnsignedLong"}) {
        EXPECT_TRUE(imported.count(byName)) << byName;
    }
}

TEST(Q8FactoryRefusals, AxisOutsideZeroToTwoIsRefusedBeforeThePortIsLookedAt) {
    // Port 0 would give 128 the moment anything were sent.
    for (int32_t axis : {-1, 3, 255, 256}) {
        // -1 and 3 lie just outside the range. 256 catches an axis cut down to a byte before the
        // check: it would turn into 0 and pass as valid.
        EXPECT_EQ(Q8_SetFactoryAngleOffset(0, 1, axis, 1.0), Q8_STATUS_INVALID_AXIS) << axis;
    }
    // The counterpart: axis 2 is still accepted, so the call gets as far as the port and reports
    // that instead.
    EXPECT_EQ(Q8_SetFactoryAngleOffset(0, 1, 2, 1.0), Q8_STATUS_INVALID_PORT);
}

// Every export on port 0 (invalid) and on a port never opened: the port error, outputs left as
// they were, and the multi-drop counts reset to 0 as those commands always do on failure.
TEST(Q8FactoryRefusals, PortErrorsComeBackFromEveryExportWithOutputsUntouched) {
    // Not zero, so that an output cleared on failure is noticed as well as one filled with data.
    constexpr uint8_t kSentinel = 0xA5;
    for (const auto& row :
         {std::pair<uint8_t, Q8StatusCode>{0, 128}, std::pair<uint8_t, Q8StatusCode>{200, 131}}) {
        // Named copies, not a structured binding: clang 14 cannot capture one in a lambda.
        const uint8_t port = row.first;
        const Q8StatusCode expected = row.second;
        // Serves both as the output of GetTable and as the input of WriteOneTable.
        std::array<int32_t, Q8_TABLE_ENTRIES> table{};
        table.fill(-7);
        // Elements 0 to 9 take the ten doubles of GetAllDataUncorrected, the first three are
        // shared with the angle offsets, and 10 belongs to GetMaximumPower. Sharing does no harm
        // because no call may write here.
        double d[11];
        std::fill(std::begin(d), std::end(d), -9.0);
        uint32_t u = 77;
        uint8_t b1 = kSentinel, b2 = kSentinel;
        std::array<uint8_t, Q8_FIRMWARE_IMAGE_SIZE> image{};
        // The lambdas hold references to the locals above, so they must run within this pass of
        // the loop. The three SetMultiDropDelay calls are left out because they do change an
        // output, the count; they follow separately, which brings the 22 entries here to all 25
        // exports.
        const std::vector<std::pair<const char*, std::function<Q8StatusCode()>>> calls = {
            {"GetTable", [&] { return Q8_GetTable(port, 1, 0, 0, table.data()); }},
            {"GetAllFactoryAngleOffsets",
             [&] { return Q8_GetAllFactoryAngleOffsets(port, 1, &d[0], &d[1], &d[2]); }},
            {"GetAllDataUncorrected",
             [&] {
                 return Q8_GetAllDataUncorrected(port, 1, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                                                 &d[6], &d[7], &d[8], &d[9], &u);
             }},
            {"GetPWMPeriod", [&] { return Q8_GetPWMPeriod(port, 1, &u); }},
            {"GetPWMPeriodTarget", [&] { return Q8_GetPWMPeriodTarget(port, 1, &u); }},
            {"GetHeaterControl", [&] { return Q8_GetHeaterControl(port, 1, &b1, &b2); }},
            {"GetMaximumPower", [&] { return Q8_GetMaximumPower(port, 1, &d[10]); }},
            {"GetMultiDropDelay", [&] { return Q8_GetMultiDropDelay(port, 1, &b1); }},
            {"GetComType", [&] { return Q8_GetComType(port, 1, &b1); }},
            {"GetBoardID", [&] { return Q8_GetBoardID(port, 1, &b1); }},
            {"ClearAllTables", [&] { return Q8_ClearAllTables(port, 1); }},
            {"WriteOneTable", [&] { return Q8_WriteOneTable(port, 1, 0, 0, table.data()); }},
            {"SetFactoryAngleOffset", [&] { return Q8_SetFactoryAngleOffset(port, 1, 0, 1.0); }},
            {"WriteSerialNumber", [&] { return Q8_WriteSerialNumber(port, 1, 5); }},
            {"SetPWMPeriodTarget", [&] { return Q8_SetPWMPeriodTarget(port, 1, 5); }},
            {"SetHeaterControl", [&] { return Q8_SetHeaterControl(port, 1, 1, 2); }},
            {"SetMaximumPower", [&] { return Q8_SetMaximumPower(port, 1, 2.5); }},
            {"SetComType", [&] { return Q8_SetComType(port, 1, 1); }},
            {"EnableFirmwareUpdate", [&] { return Q8_EnableFirmwareUpdate(port, 1); }},
            {"EraseFlash", [&] { return Q8_EraseFlash(port, 1); }},
            {"UpdateFirmware", [&] { return Q8_UpdateFirmware(port, 1, image.data()); }},
            {"ResetDevice", [&] { return Q8_ResetDevice(port, 1); }},
        };
        for (const auto& [name, call] : calls) {
            // The port is widened to int because a uint8_t would be printed as a character.
            EXPECT_EQ(call(), expected) << name << " on port " << int{port};
        }
        // Checked once after all the calls, so a failure here tells that some call wrote to an
        // output, but not which. The doubles can be compared exactly, as they are only stored and
        // never calculated.
        for (int32_t value : table) EXPECT_EQ(value, -7);
        for (double value : d) EXPECT_EQ(value, -9.0);
        EXPECT_EQ(u, 77U);
        EXPECT_EQ(b1, kSentinel);
        EXPECT_EQ(b2, kSentinel);

        // The count goes in as 3 so that its reset to 0 can be seen.
        uint8_t count = 3, responder = kSentinel;
        std::array<uint8_t, 4> addresses{kSentinel, kSentinel, kSentinel, kSentinel};
        EXPECT_EQ(Q8_SetMultiDropDelayEx(port, 1, 10, &count, &responder), expected);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(responder, kSentinel);
        // Must be set again, since the call before has just brought it to 0; 4 matches the room in
        // addresses.
        count = 4;
        EXPECT_EQ(Q8_SetMultiDropDelayRollCall(port, 1, 10, &count, addresses.data()), expected);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(addresses[0], kSentinel);
        count = 0;
        EXPECT_EQ(Q8_SetMultiDropDelay(port, 0x7E, 10, &count), expected);
        EXPECT_EQ(count, 0);
    }
}

// Missing output or input locations are the caller's mistake: refused with 3 before the port is
// looked at, as Q8User does, and nothing is sent or written.
TEST(Q8FactoryRefusals, MissingPointersAreRefusedWith3) {
    double d = 0;
    uint8_t b = 0;
    uint8_t count = 2;
    // Each entry has one null pointer and is otherwise complete, so the refusal can only come from
    // that one. No test here opens port 1, so a port check that ran first would show up as a port
    // error instead of 3.
    const std::vector<std::pair<const char*, std::function<Q8StatusCode()>>> calls = {
        {"GetTable", [&] { return Q8_GetTable(1, 1, 0, 0, nullptr); }},
        {"WriteOneTable", [&] { return Q8_WriteOneTable(1, 1, 0, 0, nullptr); }},
        {"GetAllFactoryAngleOffsets",
         [&] { return Q8_GetAllFactoryAngleOffsets(1, 1, &d, nullptr, &d); }},
        {"GetAllDataUncorrected",
         [&] {
             return Q8_GetAllDataUncorrected(1, 1, &d, &d, &d, &d, &d, &d, &d, &d, &d, &d, nullptr);
         }},
        {"GetPWMPeriod", [&] { return Q8_GetPWMPeriod(1, 1, nullptr); }},
        {"GetPWMPeriodTarget", [&] { return Q8_GetPWMPeriodTarget(1, 1, nullptr); }},
        {"GetHeaterControl", [&] { return Q8_GetHeaterControl(1, 1, &b, nullptr); }},
        {"GetMaximumPower", [&] { return Q8_GetMaximumPower(1, 1, nullptr); }},
        {"GetMultiDropDelay", [&] { return Q8_GetMultiDropDelay(1, 1, nullptr); }},
        {"GetComType", [&] { return Q8_GetComType(1, 1, nullptr); }},
        {"GetBoardID", [&] { return Q8_GetBoardID(1, 1, nullptr); }},
        {"SetMultiDropDelay", [&] { return Q8_SetMultiDropDelay(1, 0x7E, 10, nullptr); }},
        {"SetMultiDropDelayEx count",
         [&] { return Q8_SetMultiDropDelayEx(1, 1, 10, nullptr, &b); }},
        {"SetMultiDropDelayEx respondingAddress",
         [&] { return Q8_SetMultiDropDelayEx(1, 1, 10, &count, nullptr); }},
        {"SetMultiDropDelayRollCall count",
         [&] { return Q8_SetMultiDropDelayRollCall(1, 1, 10, nullptr, &b); }},
        {"SetMultiDropDelayRollCall addresses",
         [&] { return Q8_SetMultiDropDelayRollCall(1, 1, 10, &count, nullptr); }},
        {"UpdateFirmware", [&] { return Q8_UpdateFirmware(1, 1, nullptr); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), Q8_STATUS_BAD_PARAMETER) << name;
    // Unlike a port error, this refusal leaves the count alone: the pointers are checked before
    // the count is reset. Starting at 2 also matters for the two calls that pass it, since a count
    // of 0 would make their null address acceptable.
    EXPECT_EQ(count, 2);

    // Where nothing would be written, nothing is needed: a count of 0 asks for no address.
    count = 0;
    // Port 0 makes the outcome visible: getting the port error instead of 3 proves that the null
    // pointer was let through.
    EXPECT_EQ(Q8_SetMultiDropDelayEx(0, 1, 10, &count, nullptr), Q8_STATUS_INVALID_PORT);
    count = 0;
    EXPECT_EQ(Q8_SetMultiDropDelayRollCall(0, 1, 10, &count, nullptr), Q8_STATUS_INVALID_PORT);
}

}  // namespace
