// Soak of the device link against a hostile line: q8sim --hostile answers with garbage, cut and
// over-long frames, wrong addresses, floods and late replies, and its line vanishes and comes
// back. The program polls the device the way the connected updater does, for a given time, and
// checks that no call outlasts the link's time-outs, that every failure is logged with its status
// text, that a vanished port is opened again, and that resident memory stays flat.
//
//   q8user_soak [--seconds N] [--seed S] [--log FILE]
//
// q8sim is taken from $Q8_BIN_DIR or from beside this program. Exit 0 when every check held.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Q8User.h"
#include "core/code_texts.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint8_t kPort = 1;
constexpr uint8_t kAddress = 1;
// The longest a single call may take: two tries of the 150 ms reply time-out, the purge between
// them (its drain stops after 300 bytes), and a broadcast ping's 500 ms wait for more replies,
// with room for a loaded machine.
constexpr milliseconds kLongestCall{3000};
constexpr auto kWarmUp = std::chrono::seconds(3);

struct Options {
    int seconds = 600;
    uint32_t seed = 1;
    fs::path log;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--seconds")
            options.seconds = std::stoi(value);
        else if (arg == "--seed")
            options.seed = static_cast<uint32_t>(std::stoul(value));
        else if (arg == "--log")
            options.log = value;
        else
            return std::nullopt;
    }
    return options;
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

fs::path Q8simPath(const char* self) {
    if (const char* dir = std::getenv("Q8_BIN_DIR")) return fs::path(dir) / "q8sim";
    return fs::absolute(self).parent_path() / "q8sim";
}

// q8sim --hostile on a private port folder, stopped (and its report read) on destruction.
class HostileSimulator {
  public:
    HostileSimulator(const fs::path& program, const fs::path& portDir, uint32_t seed)
        : report_(portDir / "q8sim.log") {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, report_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string seedText = std::to_string(seed);
        const std::string dirText = portDir.string();
        // The device at 115200 bit/s, so that the line carries many requests in the time.
        std::vector<std::string> args{
            program.string(), "--port-dir",       dirText,     "--port", "1",
            "--device",       "address=1,baud=0", "--hostile", seedText, "--no-live"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + program.string());
        }
        // Wait for "q8sim: ready COM1 ..." on its output.
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (line.rfind("q8sim: ready", 0) != 0) throw std::runtime_error("q8sim did not start");
    }
    ~HostileSimulator() { Stop(); }
    HostileSimulator(const HostileSimulator&) = delete;
    HostileSimulator& operator=(const HostileSimulator&) = delete;

    // Stops q8sim and returns its account of the misdeeds ("hostile: N faults in M replies ...").
    std::string Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        std::ifstream in(report_);
        std::string line;
        std::string hostile;
        while (std::getline(in, line))
            if (const auto at = line.find("hostile:"); at != std::string::npos)
                hostile = line.substr(at);
        return hostile;
    }

  private:
    fs::path report_;
    pid_t pid_ = -1;
};

struct Operation {
    const char* name;
    std::function<Q8StatusCode()> call;
};

std::vector<Operation> Operations() {
    return {
        {"Q8_GetAllAngles",
         [] {
             double a = 0, b = 0, c = 0, t = 0;
             return Q8_GetAllAngles(kPort, kAddress, &a, &b, &c, &t);
         }},
        {"Q8_GetDeviceInfo",
         [] {
             uint32_t serial = 0;
             std::array<uint8_t, 6> version{}, product{};
             uint16_t calibration = 0;
             return Q8_GetDeviceInfo(kPort, kAddress, &serial, version.data(), product.data(),
                                     &calibration);
         }},
        {"Q8_GetDamping",
         [] {
             uint16_t damping = 0;
             return Q8_GetDamping(kPort, kAddress, &damping);
         }},
        {"Q8_PingAddress",
         [] {
             std::array<uint8_t, 4> addresses{}, types{};
             std::array<uint32_t, 4> serials{};
             uint8_t count = 4;
             return Q8_PingAddress(kPort, 0x7E, addresses.data(), types.data(), serials.data(),
                                   &count);
         }},
    };
}

// Codes that say the port itself is gone or unusable: the updater closes it and scans again.
bool PortLost(Q8StatusCode code) {
    return code >= 128 && code <= 134;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: q8user_soak [--seconds N] [--seed S] [--log FILE]\n";
        return 2;
    }
    std::string dirTemplate = (fs::temp_directory_path() / "q8-soak-XXXXXX").string();
    if (::mkdtemp(dirTemplate.data()) == nullptr) return 2;
    const fs::path portDir = dirTemplate;
    ::setenv("Q8_PORT_DIR", portDir.c_str(), 1);
    std::ofstream logFile;
    if (!options->log.empty()) logFile.open(options->log);
    std::ostream& log = options->log.empty() ? std::cout : logFile;

    int result = 0;
    {
        HostileSimulator sim(Q8simPath(argv[0]), portDir, options->seed);
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(options->seconds);
        const std::vector<Operation> operations = Operations();
        std::map<std::string, int> failures;  // by status text
        std::map<std::string, milliseconds> longest;
        long calls = 0, ok = 0, reopened = 0, tooLong = 0;
        std::optional<long> residentStart;
        long residentEnd = 0, residentMost = 0;
        bool open = false;

        for (std::size_t i = 0; Clock::now() < end; ++i) {
            if (!open) {
                // The line may be away: try again now and then, as a rescan would.
                open = Q8_InitCommSettingProtocolAndParity(kPort, 0, 0, 0) == 0;
                if (!open) {
                    std::this_thread::sleep_for(milliseconds(100));
                    continue;
                }
                ++reopened;
            }
            const Operation& op = operations[i % operations.size()];
            const auto before = Clock::now();
            const Q8StatusCode code = op.call();
            const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - before);
            const double at = std::chrono::duration<double>(before - start).count();
            ++calls;
            longest[op.name] = std::max(longest[op.name], took);
            if (took > kLongestCall) {
                ++tooLong;
                log << at << " s " << op.name << ": took " << took.count() << " ms\n";
            }
            if (code == 0) {
                ++ok;
            } else {
                const std::string text = q8::StatusText(code).toStdString();
                ++failures[text];
                log << at << " s " << op.name << ": " << code << " " << text << '\n';
                if (PortLost(code)) {
                    Q8_CloseComm(kPort);
                    open = false;
                }
            }
            if (Clock::now() - start >= kWarmUp) {
                const long resident = ResidentKiB();
                if (!residentStart) residentStart = resident;
                residentEnd = resident;
                residentMost = std::max(residentMost, resident);
            }
        }
        Q8_CloseComm(kPort);
        const std::string hostile = sim.Stop();

        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::cout << "soak: " << seconds << " s, " << calls << " calls, " << ok << " ok, "
                  << calls - ok << " failed, port opened again " << (reopened - 1) << " times\n";
        std::cout << "soak: " << hostile << '\n';
        for (const auto& [text, n] : failures)
            std::cout << "soak: failed " << n << "x: " << text << '\n';
        for (const auto& [name, ms] : longest)
            std::cout << "soak: longest " << name << " " << ms.count() << " ms\n";
        std::cout << "soak: resident memory " << residentStart.value_or(0) << " KiB after warm-up, "
                  << residentEnd << " KiB at the end, " << residentMost << " KiB at most\n";
        // Flat: no more than 1 MiB of growth after the warm-up (allocator noise).
        const bool flat = residentStart && residentEnd - *residentStart <= 1024;
        if (tooLong > 0)
            std::cout << "soak: FAILED: " << tooLong << " calls outlasted " << kLongestCall.count()
                      << " ms\n";
        if (!flat) std::cout << "soak: FAILED: resident memory grew\n";
        if (ok == 0) std::cout << "soak: FAILED: not one call succeeded\n";
        if (hostile.empty()) std::cout << "soak: FAILED: q8sim gave no account of its faults\n";
        result = tooLong == 0 && flat && ok > 0 && !hostile.empty() ? 0 : 1;
    }
    std::error_code ignored;
    fs::remove_all(portDir, ignored);
    return result;
}
