// The q8sim command line: parsing, and the program itself (ready line, clean stop).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/sim_line.h"
#include "host_port.h"
#include "sim/cli_options.h"

// POSIX leaves this declaration to the program. Passing the list to posix_spawn hands the child
// the Q8_PORT_DIR that a test's PortDir has just set.
extern char** environ;

namespace q8sim {
namespace {

CommandLine parse(std::vector<std::string> args) {
    return parseCommandLine(args);
}

// One string carries every setting, with commas between keys and slashes between the axes of one
// key.
TEST(Cli, DeviceListTakesEveryKey) {
    const DeviceConfig d = parseDeviceList(
        "address=17,protocol=modbus,baud=3,parity=2,serial=4711,type=4,version=1.12,product=Q8X,"
        "calibration=0x1234,damping=300,range=2,delay=20,angles=1.5/-2/0.25,temperature=-5.5");
    EXPECT_EQ(d.address, 17);
    EXPECT_EQ(d.protocol, 1);
    EXPECT_EQ(d.baudCode, 3);
    EXPECT_EQ(d.parity, 2);
    EXPECT_EQ(d.serialNumber, 4711U);
    EXPECT_EQ(d.deviceType, 4);
    // The version is padded on the left to six characters, the product below on the right.
    EXPECT_EQ(d.version, "  1.12");
    EXPECT_EQ(d.productId, "Q8X   ");
    // Numbers may be written in hex with a 0x prefix as well as in decimal.
    EXPECT_EQ(d.calibrationStatus, 0x1234);
    EXPECT_EQ(d.damping, 300);
    EXPECT_EQ(d.outputRange, 2);
    EXPECT_EQ(d.multiDropDelayMs, 20);
    EXPECT_EQ(d.angles, (std::array<double, 3>{1.5, -2.0, 0.25}));
    EXPECT_EQ(d.temperature, -5.5);
    // A baud value can be a code or a rate: 19200 gives the same code 3 as baud=3 above.
    EXPECT_EQ(parseDeviceList("baud=19200,parity=odd,protocol=0").baudCode, 3);
    EXPECT_EQ(parseDeviceList("parity=space").parity, 4);
}

TEST(Cli, FaultListAndOptions) {
    const CommandLine line = parse({"--port-dir", "/tmp/x", "--port", "7", "--pace", "--no-live",
                                    "--device", "address=2", "--device", "address=3", "--fault",
                                    "device=1,kind=no-reply,command=0x80,times=1", "--fault",
                                    "kind=delay,delay=250", "--fault", "kind=status,status=4",
                                    "--fault", "kind=repeat,copies=300,command=0xB2"});
    EXPECT_EQ(line.options.portDir, "/tmp/x");
    EXPECT_EQ(line.options.portNumber, 7);
    EXPECT_TRUE(line.options.pace);
    EXPECT_FALSE(line.options.liveValues);
    ASSERT_EQ(line.devices.size(), 2U);
    ASSERT_EQ(line.faults.size(), 4U);
    // The device number counts from 0 in the order of the --device options, so 1 is the device at
    // address 3.
    EXPECT_EQ(line.faults[0].device, 1U);
    EXPECT_EQ(line.faults[0].fault.kind, FaultKind::NoReply);
    EXPECT_EQ(line.faults[0].fault.command, 0x80);
    EXPECT_EQ(line.faults[0].fault.times, 1);
    EXPECT_EQ(line.faults[1].fault.kind, FaultKind::DelayedReply);
    EXPECT_EQ(line.faults[1].fault.delay, std::chrono::milliseconds(250));
    // Without times= the field holds -1, which no count of strikes can be mistaken for.
    EXPECT_EQ(line.faults[1].fault.times, -1);
    EXPECT_EQ(line.faults[2].fault.status, 4);
    EXPECT_EQ(line.faults[3].fault.kind, FaultKind::RepeatedReply);
    // 300 does not fit in a byte, so the count must not be narrowed on its way through the parser.
    EXPECT_EQ(line.faults[3].fault.copies, 300);
    EXPECT_EQ(line.faults[3].fault.command, 0xB2);
}

// A calibrated device in one option: offsets, directions and nine tables whose every entry is
// distinct and non-zero, so that a lost, zeroed or misplaced table shows.
TEST(Cli, DeviceListCarriesACalibration) {
    // The seed is the magnitude of the first entry. Magnitudes rise by one per entry across the
    // tables and signs alternate, so entry i of table t has magnitude 101 + 37 * t + i.
    const DeviceConfig d = parseDeviceList("offsets=0.5/-1.25/2,directions=1/0/1,tables=seed:101");
    EXPECT_EQ(d.offsets, (std::array<double, 3>{0.5, -1.25, 2.0}));
    EXPECT_EQ(d.directions, (std::array<uint8_t, 3>{1, 0, 1}));
    const auto& tables = d.factory.calibrationTables;
    EXPECT_EQ(tables[0][0], 101);
    EXPECT_EQ(tables[0][1], -102);
    EXPECT_EQ(tables[8][36], 101 + 8 * 37 + 36);
    // Signs are dropped before counting, so 102 and -102 would collapse into one and make the set
    // too small. Nine tables of 37 entries must leave 333 magnitudes.
    std::set<int> magnitudes;
    for (const auto& table : tables) {
        for (const int16_t entry : table) magnitudes.insert(std::abs(entry));
    }
    EXPECT_EQ(magnitudes.size(), 9 * kCalibrationTableEntries);
    EXPECT_EQ(magnitudes.count(0), 0U);
    // The largest seed still fits a signed 16-bit entry.
    EXPECT_EQ(parseDeviceList("tables=seed:32435").factory.calibrationTables[8][36], 32767);
}

// at=N ties a fault to one request of the line, nothing else.
TEST(Cli, FaultAtARequestIndex) {
    const CommandLine line =
        parse({"--fault", "kind=status,status=1,at=57", "--request-log", "/tmp/requests.txt"});
    ASSERT_EQ(line.faults.size(), 1U);
    EXPECT_EQ(line.faults[0].atRequest, 57U);
    EXPECT_EQ(line.faults[0].fault.kind, FaultKind::StatusByte);
    EXPECT_EQ(line.faults[0].fault.status, 1);
    EXPECT_EQ(line.requestLog, "/tmp/requests.txt");
    // Zero marks a fault that is tied to no request. It is free for that because at=0 is refused
    // as input.
    EXPECT_EQ(parse({"--fault", "kind=no-reply"}).faults[0].atRequest, 0U);
}

TEST(Cli, DefaultsAreOneLiveDeviceInTheDefaultFolder) {
    // The folder must exist before parse() runs, since the default for --port-dir is taken from
    // the environment at that moment.
    q8test::PortDir dir;  // sets Q8_PORT_DIR
    const CommandLine line = parse({});
    EXPECT_EQ(line.options.portDir, dir.path());
    EXPECT_EQ(line.options.portNumber, 1);
    EXPECT_TRUE(line.options.liveValues);
    EXPECT_FALSE(line.options.pace);
    ASSERT_EQ(line.devices.size(), 1U);
    EXPECT_EQ(line.devices[0].address, DeviceConfig{}.address);
}

TEST(Cli, AcceptsTheDocumentedNamesInEveryForm) {
    // An option's value may follow as the next argument or after an equals sign. Just the first
    // equals sign splits, so --device=address=3 keeps address=3 whole. Names such as Modbus and
    // EVEN match in either case.
    const auto line = parse({"--port=COM7", "--device=address=3,protocol=Modbus,parity=EVEN",
                             "--device", "address=4,protocol=1,parity=2"});
    EXPECT_EQ(line.options.portNumber, 7);
    ASSERT_EQ(line.devices.size(), 2U);
    for (const auto& device : line.devices) {
        EXPECT_EQ(device.protocol, 1);
        EXPECT_EQ(device.parity, 2);
    }
    // An unknown option and a bad value say different things.
    const auto message = [](std::vector<std::string> args) {
        try {
            parse(args);
        } catch (const std::invalid_argument& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(message({"--colour", "blue"}), "unknown option '--colour'");
    EXPECT_EQ(message({"--device", "parity=purple"}),
              "--device parity: 'purple' is none of none, odd, even, mark, space (or the codes "
              "0..4)");
    // A switch refuses a value outright, even one that agrees with it.
    EXPECT_EQ(message({"--pace=yes"}), "--pace takes no value");
}

TEST(Cli, LongLineTakesARateAndAnEffect) {
    struct Case {
        std::string value;
        int fastest;
        LongLineEffect effect;
    };
    // The first part is a rate or a baud code, the second an optional effect in either case. A
    // missing effect means Garble, as 19200 alone shows.
    for (const Case& c :
         {Case{"19200", 3, LongLineEffect::Garble}, Case{"38400,refuse", 2, LongLineEffect::Refuse},
          Case{"4,SILENT", 4, LongLineEffect::Silent},
          Case{"57600,garble", 1, LongLineEffect::Garble}}) {
        const CommandLine line = parse({"--long-line", c.value});
        // This has to be an ASSERT, because the next lines dereference the optional.
        ASSERT_TRUE(line.options.longLine) << c.value;
        EXPECT_EQ(line.options.longLine->fastestBaudCode, c.fastest) << c.value;
        EXPECT_EQ(line.options.longLine->effect, c.effect) << c.value;
    }
    EXPECT_FALSE(parse({}).options.longLine);
    // In turn: an unsupported rate, an unknown effect, an empty value, and a comma with no effect
    // after it.
    for (const std::string bad : {"4800", "19200,loud", "", "19200,"}) {
        EXPECT_THROW(parse({"--long-line", bad}), std::invalid_argument) << bad;
    }
}

TEST(Cli, RejectsBadInputWithAMessage) {
    // Several entries sit just outside a limit: ports 0 and 256 around 1..255, baud code 5 after
    // the last code 4, and seed 32436, whose last magnitude would be 32436 + 332 = 32768.
    const std::vector<std::vector<std::string>> bad{
        {"--port"},
        {"--port", "0"},
        {"--port", "256"},
        {"--bogus"},
        {"--device", "address=126"},
        {"--device", "address=0"},
        {"--device", "baud=4800"},
        {"--device", "baud=5"},
        {"--device", "parity=weird"},
        {"--device", "version=1234567"},
        {"--device", "angles=1/2"},
        {"--device", "colour=blue"},
        {"--device", "address"},
        {"--fault", "command=0x80"},
        {"--fault", "kind=explode"},
        {"--fault", "kind=no-reply,device=1"},  // only one device
        {"--device", "serial=12x"},
        {"--device", "address=5", "--device", "address=5"},  // one address, two devices
        {"--state", "/nonexistent-q8-folder/devices.txt"},   // a folder that is not there
        {"--device", "offsets=1/2"},
        {"--device", "offsets=1/2/400"},
        {"--device", "directions=1/0/2"},
        {"--device", "tables=101"},
        {"--device", "tables=seed:0"},
        {"--device", "tables=seed:32436"},  // the last entry would not fit 16 bits
        {"--fault", "kind=no-reply,at=0"},
        {"--fault", "kind=no-reply,at=5,times=1"},  // at= is one request already
        {"--fault", "kind=no-reply,at=5,command=0x80"},
        {"--fault", "kind=no-reply,at=5,device=0"},
    };
    for (const auto& args : bad) {
        EXPECT_THROW(parse(args), std::invalid_argument) << ::testing::PrintToString(args);
    }
    try {
        parse({"--device", "damping=9000"});
        // Reached when nothing was thrown. FAIL() records the failure and returns from the test.
        FAIL();
    } catch (const std::invalid_argument& e) {
        // The text must name the offending key, since one --device value can hold many.
        EXPECT_NE(std::string(e.what()).find("damping"), std::string::npos) << e.what();
    }
}

// The program: start, wait for the ready line, talk to it, stop it with SIGTERM.
class Q8simProcess {
  public:
    // Starts the program with its standard output on a pipe. The arguments are taken by value
    // because argv needs writable strings that stay in place until posix_spawn returns.
    explicit Q8simProcess(std::vector<std::string> args) {
        const char* binDir = std::getenv("Q8_BIN_DIR");
        program_ = std::string(binDir != nullptr ? binDir : ".") + "/q8sim";
        // The program name goes in before any pointer is taken, as an insertion moves the strings
        // and would leave argv dangling.
        args.insert(args.begin(), program_);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        // An early return leaves pid_ at -1 and stdout_ null, so the destructor has nothing to
        // release.
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes its standard output into the pipe, and the read end is closed on its
        // side.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // posix_spawn reports failure through its return value and may leave the pid unspecified,
        // hence the reset to -1.
        if (posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        // After this the parent gives up its own write end. If it stayed open, line() would never
        // see end of file and the loop over the help text would hang.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stdout_ = ::fdopen(out[0], "r");
    }
    // A failed ASSERT leaves a test before stop() is called, so a child still running is killed
    // and reaped here. SIGKILL cannot be ignored, which keeps the wait from hanging.
    ~Q8simProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_ != nullptr) ::fclose(stdout_);
    }
    // Blocks until a whole line arrives. The newline is kept, so a blank line is not empty and an
    // empty result means end of file or no pipe.
    std::string line() {
        char buffer[512];
        if (stdout_ == nullptr || std::fgets(buffer, sizeof buffer, stdout_) == nullptr) return {};
        return buffer;
    }
    // Returns the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS.
    int stop(int signal) {
        int status = 0;
        ::kill(pid_, signal);
        ::waitpid(pid_, &status, 0);
        // Once reaped, the number may be given to another process, so the destructor must not
        // signal it.
        pid_ = -1;
        return status;
    }
    // For runs that end by themselves: like stop(), but without a signal.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    std::string program_;
    pid_t pid_ = -1;
    FILE* stdout_ = nullptr;
};

TEST(Q8simProgram, PrintsReadyServesAndStopsCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        // Declared before the process, so the folder is removed after the process has gone.
        q8test::PortDir dir;
        Q8simProcess sim({"--port", "9", "--no-live", "--device",
                          "address=17,protocol=modbus,baud=3,parity=2,serial=4711,type=4"});
        // Reading this line first is what makes it valid to open the link, because the program
        // prints it when the port is ready.
        const std::string ready = sim.line();
        ASSERT_EQ(ready.rfind("q8sim: ready COM9 /dev/pts/", 0), 0U) << ready;
        const std::filesystem::path link = dir.path() / "COM9";  // from Q8_PORT_DIR
        // The prefix "q8sim: ready COM9 " is 18 characters long. What follows is the terminal's
        // path and the newline, and it must be the link's target.
        EXPECT_EQ(std::filesystem::read_symlink(link).string() + "\n", ready.substr(18));

        q8test::HostPort host(link);
        ASSERT_TRUE(host.isOpen());
        host.configure(3, 2);
        // A ping in Modbus framing: address 17, function, count 3 for the command and two CRC
        // bytes, command 0x90, CRC. The reply has 4 bytes of head, 5 of data and 2 of CRC, which
        // makes 11.
        const q8test::Bytes reply = host.exchange({0x11, 0x6E, 0x03, 0x90, 0x64, 0x59}, 11);
        ASSERT_EQ(reply.size(), 11U);
        EXPECT_EQ(reply[4], 4);     // device type
        EXPECT_EQ(reply[8], 0x67);  // 4711 = 0x1267

        const int status = sim.stop(signal);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // symlink_status looks at the link itself. Following it would also report nothing for a
        // link left behind after its terminal had closed.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
}

// The program strikes a fault at a request of its run and, at exit, writes what its devices took.
TEST(Q8simProgram, FaultAtARequestAndTheRequestLog) {
    q8test::PortDir dir;
    const std::filesystem::path log = dir.path() / "requests.txt";
    Q8simProcess sim({"--port", "4", "--no-live", "--device", "address=17", "--fault",
                      "kind=wrong-check,at=2", "--request-log", log.string()});
    ASSERT_EQ(sim.line().rfind("q8sim: ready COM4 ", 0), 0U);
    q8test::HostPort host(dir.path() / "COM4");
    host.configure(4, 0);
    // The same ping in standard framing, where a read has no checksum. The reply is 3 bytes of
    // head, 5 of data and 1 of checksum.
    const q8test::Bytes first = host.exchange({0x11, 0x01, 0x90}, 9);
    const q8test::Bytes second = host.exchange({0x11, 0x01, 0x90}, 9);
    ASSERT_EQ(first.size(), 9U);
    ASSERT_EQ(second.size(), 9U);
    EXPECT_NE(first.back(), second.back());  // the same reply, its checksum spoilt
    EXPECT_TRUE(std::equal(first.begin(), first.end() - 1, second.begin()));

    const int status = sim.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The log can be read just now, because it is written when the program exits and stop() has
    // waited for that.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "1 address=17 command=0x90 read\n2 address=17 command=0x90 read struck\n");
}

TEST(Q8simProgram, HelpAndUsageErrors) {
    Q8simProcess help({"--help"});
    std::string text;
    // The output is drained before waiting. A child blocked on a full pipe would not exit, and
    // wait() would not return.
    for (std::string l = help.line(); !l.empty(); l = help.line()) text += l;
    const int status = help.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* option :
         {"--port-dir", "--port", "--device", "--fault", "--pace", "--live", "--request-log",
          "at=N", "offsets=", "directions=", "tables=seed:N"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
    Q8simProcess wrong({"--port", "nine"});
    const int wrongStatus = wrong.wait();
    // A usage error exits with 2, which tells it from the 0 of a help request.
    EXPECT_TRUE(WIFEXITED(wrongStatus) && WEXITSTATUS(wrongStatus) == 2);
}

}  // namespace
}  // namespace q8sim
