// The simulator's device state file: what it keeps, what it refuses, and q8sim keeping a device's
// settings and calibration tables from one run to the next.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Q8Factory.h"
#include "sim/device_state_file.h"
#include "sim_line.h"

// Checks that device settings and tables survive being written as text, saved to a file and
// carried across two runs of q8sim. The first tests call the format, parse, save and load
// functions directly, using UnusualDevice as awkward input. The last test starts the real program
// through Q8simProcess, changes a device over the port, stops the program and starts it again on
// the same state file. There the order matters: wait for readiness before opening the port, and
// let the first run exit before the second starts.
extern char** environ;

namespace {

// Values chosen to be easily lost in a text format: range ends, negative fractions, and strings
// whose leading or trailing spaces must survive.
q8sim::DeviceConfig UnusualDevice() {
    q8sim::DeviceConfig d;
    d.address = 17;
    d.protocol = 1;
    d.baudCode = 2;
    d.parity = 3;
    d.serialNumber = 4294967295U;
    d.version = "  1.13";
    d.productId = "Q8 X  ";
    d.angles = {1.001, -0.001, 359.999};
    d.offsets = {0.5, -12.345, 0};
    d.directions = {1, 0, 1};
    d.damping = 5000;
    d.outputRange = 2;
    d.multiDropDelayMs = 0;
    d.factory.calibrationTables[q8sim::calibrationTableSlot(2, 1)].fill(-32768);
    d.factory.calibrationTables[0][36] = 32767;
    d.factory.factoryOffsets = {0.001, 2.5, -3.75};
    d.factory.maximumPowerTenths = 255;
    d.factory.boardId = 0;
    return d;
}

TEST(DeviceStateFile, KeepsEverySettingAndTable) {
    const std::vector<q8sim::DeviceConfig> devices{UnusualDevice(), q8sim::DeviceConfig{}};
    const std::string text = q8sim::formatDeviceState(devices);
    const std::vector<q8sim::DeviceConfig> back = q8sim::parseDeviceState(text);
    ASSERT_EQ(back.size(), 2U);
    // Comparing the text covers each field the format writes, but a field it left out would go
    // unnoticed, so a few values are also checked directly below.
    EXPECT_EQ(q8sim::formatDeviceState(back), text);
    EXPECT_EQ(back[0].serialNumber, 4294967295U);
    EXPECT_EQ(back[0].productId, "Q8 X  ");
    EXPECT_EQ(back[0].angles[0], 1.001);
    EXPECT_EQ(back[0].factory.calibrationTables[q8sim::calibrationTableSlot(2, 1)][20], -32768);
}

TEST(DeviceStateFile, RefusesWhatItCannotTakeAndSaysWhere) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"device.0.colour=red\n", "line 1: unknown field"},
        {"# note\ndevice.0.address=300\n", "line 2: device.0.address"},
        {"device.0.table.0.0=1,2,3\n", "expected 37 values"},
        {"device.0.offsets=1,2,x\n", "not a number"},
        {"address=1\n", "line 1: expected"},
        {"device.1.address=2\n", "device 0 is missing"},
        // A text that would not read back as written: the last CR goes with the line end.
        {"device.0.productId=Q8\r\r\n", "line 1: device.0.productId: a control character"},
    };
    for (const auto& [text, expected] : cases) {
        try {
            q8sim::parseDeviceState(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
}

TEST(DeviceStateFile, SavesWholeFilesAndMissingFilesLoadAsNothing) {
    q8test::PortDir dir;  // a private temporary folder
    const std::filesystem::path file = dir.path() / "devices.state";
    EXPECT_FALSE(q8sim::loadDeviceState(file).has_value());
    q8sim::saveDeviceState(file, {UnusualDevice()});
    const auto loaded = q8sim::loadDeviceState(file);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(q8sim::formatDeviceState(*loaded), q8sim::formatDeviceState({UnusualDevice()}));
    // No ".new" file may stay behind next to the saved one.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
}

// q8sim as a separate process: started, told to stop, started again.
class Q8simProcess {
  public:
    // Starts q8sim with its standard output on a pipe that waitUntilReady reads. A failed pipe or
    // spawn does not throw; it shows up as waitUntilReady returning false.
    explicit Q8simProcess(const std::vector<std::string>& arguments) {
        std::array<int, 2> pipeFds{};
        if (::pipe(pipeFds.data()) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> args{Q8SIM_PATH};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // argv points into the strings of args, so args must be complete before this loop and must
        // outlive the spawn call.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, Q8SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        // The parent also closes its copy of the write end; otherwise reading would never see end
        // of file after q8sim exits, and waitUntilReady could block forever.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        output_ = ::fdopen(pipeFds[0], "r");
    }
    // Runs also when a failed ASSERT leaves the test early, so no q8sim process outlives its test.
    ~Q8simProcess() {
        stop();
        if (output_ != nullptr) std::fclose(output_);
    }
    Q8simProcess(const Q8simProcess&) = delete;
    Q8simProcess& operator=(const Q8simProcess&) = delete;

    // True once q8sim has said it serves.
    bool waitUntilReady() {
        std::array<char, 512> line{};
        while (output_ != nullptr &&
               std::fgets(line.data(), static_cast<int>(line.size()), output_) != nullptr) {
            if (std::string(line.data()).starts_with("q8sim: ready")) return true;
        }
        return false;
    }
    // Stops it with SIGTERM; returns its exit code (-1 when it did not exit normally).
    int stop() {
        // Guards the kill below: a pid of 0 or -1 would signal a whole group of processes instead
        // of one.
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Marks the process as reaped, so the destructor's second stop() does nothing.
        pid_ = -1;
        // Death by the signal itself counts as -1, so a test expecting 0 needs q8sim to catch
        // SIGTERM and exit on its own.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

TEST(DeviceStateFile, Q8simKeepsADeviceBetweenRuns) {
    q8test::PortDir dir;
    const std::string state = (dir.path() / "demo.state").string();
    const std::vector<std::string> common{"--port-dir", dir.path().string(), "--port", "3",
                                          "--no-live",  "--state",           state};
    constexpr uint8_t kPort = 3;
    std::array<int32_t, Q8_TABLE_ENTRIES> table{};
    // Entry i holds -7 * i, for example -21 at index 3, so a lost sign or a shifted entry shows.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int32_t>(i) * -7;
    {
        auto args = common;
        args.insert(args.end(), {"--device", "address=5,baud=0,serial=77"});
        Q8simProcess sim(args);
        ASSERT_TRUE(sim.waitUntilReady());
        ASSERT_EQ(Q8_InitComm(kPort, 0), 0);
        EXPECT_EQ(Q8_WriteSerialNumber(kPort, 5, 4711), 0);
        EXPECT_EQ(Q8_WriteOneTable(kPort, 5, 1, 1, table.data()), 0);
        Q8_CloseComm(kPort);
        // stop() waits for the exit, so the first run has ended before the second one opens the
        // state file.
        EXPECT_EQ(sim.stop(), 0);
    }
    {
        // The state file now decides; the device given here is not used.
        auto args = common;
        args.insert(args.end(), {"--device", "address=9,baud=4"});
        Q8simProcess sim(args);
        ASSERT_TRUE(sim.waitUntilReady());
        ASSERT_EQ(Q8_InitComm(kPort, 0), 0);
        uint32_t serial = 0;
        std::array<uint8_t, 6> version{}, product{};
        uint16_t calibration = 0;
        // Address 5 answers only if the device came from the state file; the command line of this
        // run names address 9.
        EXPECT_EQ(Q8_GetDeviceInfo(kPort, 5, &serial, version.data(), product.data(), &calibration),
                  0);
        EXPECT_EQ(serial, 4711U);
        std::array<int32_t, Q8_TABLE_ENTRIES> back{};
        EXPECT_EQ(Q8_GetTable(kPort, 5, 1, 1, back.data()), 0);
        EXPECT_EQ(back, table);
        Q8_CloseComm(kPort);
        EXPECT_EQ(sim.stop(), 0);
    }
}

}  // namespace
