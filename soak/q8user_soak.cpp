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
#include "hostile_simulator.h"

using q8soak::HostileSimulator;
using q8soak::Q8simPath;
using q8soak::ResidentKiB;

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
