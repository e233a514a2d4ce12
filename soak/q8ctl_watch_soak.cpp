// Soak of `q8ctl watch` as a process against a hostile line (q8sim --hostile): watch runs for
// the given time reading the live values; the soak reads its output and log as they come and
// checks that it never goes silent longer than its time-outs allow, that it is still running
// at the end and ends cleanly on Ctrl+C (SIGINT), and that its resident memory (read from
// /proc) stays flat. It reports the faults the line committed and the failures watch logged,
// by status text.
//
//   q8ctl_watch_soak [--seconds N] [--seed S]
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/code_texts.h"
#include "hostile_simulator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The longest watch may stay silent (no reading, no log line): a reading is three tries under
// the 150 ms time-out, a failed one is logged at once and followed by the connection step,
// whose probe of the stored settings (two tries), roll call and identity reads each log a
// line; 5 s leaves room for a loaded machine.
constexpr long kLongestSilenceMs = 5000;
constexpr long kWarmUpMs = 5000;
constexpr long kAllowedGrowthKiB = 2048;

long ResidentKiBOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// q8ctl watch with its standard output and error on pipes; ended by SIGINT, then SIGKILL.
class WatchProcess {
  public:
    WatchProcess(const fs::path& program, const std::vector<std::string>& arguments) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> args{program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + program.string());
    }
    ~WatchProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    WatchProcess(const WatchProcess&) = delete;
    WatchProcess& operator=(const WatchProcess&) = delete;

    pid_t Pid() const { return pid_; }
    int Out() const { return out_; }
    int Err() const { return err_; }

    // The exit status once it has ended (nullopt while it runs).
    std::optional<int> Ended() {
        if (pid_ <= 0) return status_;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return pid_ > 0 ? std::nullopt : status_;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::optional<int> status_;
};

// Splits what a pipe gives into lines and notes when each line was complete.
struct LineReader {
    std::string partial;
    bool open = true;

    template <typename OnLine>
    void Take(int fd, OnLine&& onLine) {
        std::array<char, 4096> buffer{};
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            open = false;
            return;
        }
        partial.append(buffer.data(), static_cast<std::size_t>(got));
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
            onLine(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    int seconds = 600;
    uint32_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds") seconds = std::stoi(argv[i + 1]);
        if (arg == "--seed") seed = static_cast<uint32_t>(std::stoul(argv[i + 1]));
    }
    char folderTemplate[] = "/tmp/q8-watch-soak-XXXXXX";
    if (!::mkdtemp(folderTemplate)) return 2;
    const fs::path folder = folderTemplate;
    ::setenv("Q8_PORT_DIR", folder.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);  // no settings file of the machine's

    int status = 1;
    {
        q8soak::HostileSimulator sim(q8soak::Q8simPath(argv[0]), folder, seed);
        const fs::path q8ctl = q8soak::Q8simPath(argv[0]).parent_path() / "q8ctl";
        WatchProcess watch(q8ctl, {"watch", "--port", "1", "--protocol", "standard", "--baud",
                                   "115200", "--parity", "none", "--address", "1", "--rate", "10"});

        const auto start = Clock::now();
        const auto elapsedMs = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                .count();
        };
        long lastLineMs = 0, longestSilence = 0, silencesTooLong = 0;
        long readings = 0, logLines = 0, notCommunicating = 0, lostLines = 0;
        std::map<std::string, long> failuresLogged;
        std::deque<std::pair<long, std::string>> lastLog;  // with when each came
        std::optional<long> residentStart;
        long residentEnd = 0, residentMost = 0;
        const auto noteLine = [&](const std::string& text) {
            const long now = elapsedMs();
            const long silence = now - lastLineMs;
            longestSilence = std::max(longestSilence, silence);
            if (silence > kLongestSilenceMs) {
                ++silencesTooLong;
                std::cout << "watch soak: silent for " << silence << " ms before " << now
                          << " ms, after these log lines:\n";
                for (const auto& [at, line] : lastLog) {
                    if (at >= now - 3 * kLongestSilenceMs)
                        std::cout << "    " << at << " ms: " << line << '\n';
                }
                std::cout << "    " << now << " ms: " << text << '\n';
            }
            lastLineMs = now;
        };
        LineReader out, err;
        std::optional<int> endedEarly;
        while (elapsedMs() < seconds * 1000L) {
            std::array<pollfd, 2> fds{pollfd{watch.Out(), POLLIN, 0},
                                      pollfd{watch.Err(), POLLIN, 0}};
            ::poll(fds.data(), fds.size(), 100);
            if (fds[0].revents != 0)
                out.Take(watch.Out(), [&](const std::string& line) {
                    ++readings;
                    noteLine(line);
                });
            if (fds[1].revents != 0)
                err.Take(watch.Err(), [&](const std::string& line) {
                    ++logLines;
                    noteLine(line);
                    if (line.find("Device not communicating") != std::string::npos)
                        ++notCommunicating;
                    if (line.find("the device is lost") != std::string::npos) ++lostLines;
                    for (int code = 128; code <= 137; ++code) {
                        const std::string text = q8::StatusText(code).toStdString();
                        if (line.find(text) != std::string::npos) ++failuresLogged[text];
                    }
                    lastLog.emplace_back(elapsedMs(), line);
                    if (lastLog.size() > 20) lastLog.pop_front();
                });
            if ((endedEarly = watch.Ended())) break;
            if (elapsedMs() >= kWarmUpMs) {
                const long resident = ResidentKiBOf(watch.Pid());
                if (!residentStart) residentStart = resident;
                residentEnd = resident;
                residentMost = std::max(residentMost, resident);
            }
            // A silence still going on counts too.
            longestSilence = std::max(longestSilence, elapsedMs() - lastLineMs);
        }
        const double ranFor = static_cast<double>(elapsedMs()) / 1000.0;

        // Ctrl+C: watch ends at its next step with exit code 0.
        std::optional<int> exitCode = endedEarly;
        if (!endedEarly) {
            ::kill(watch.Pid(), SIGINT);
            for (int i = 0; i < 100 && !(exitCode = watch.Ended()); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        const std::string hostile = sim.Stop();

        long failures = 0;
        for (const auto& [text, n] : failuresLogged) failures += n;
        std::cout << "watch soak: " << ranFor << " s, " << readings << " readings, " << logLines
                  << " log lines, " << notCommunicating << " \"Device not communicating\", "
                  << failures << " with a status text\n";
        std::cout << "watch soak: " << hostile << '\n';
        for (const auto& [text, n] : failuresLogged)
            std::cout << "watch soak: logged " << n << "x: " << text << '\n';
        std::cout << "watch soak: longest silence " << longestSilence << " ms (bound "
                  << kLongestSilenceMs << " ms)\n";
        std::cout << "watch soak: resident memory " << residentStart.value_or(0)
                  << " KiB after warm-up, " << residentEnd << " KiB at the end, " << residentMost
                  << " KiB at most\n";

        const bool flat = residentStart && residentEnd - *residentStart <= kAllowedGrowthKiB;
        bool ok = true;
        const auto fail = [&](const char* why) {
            std::cout << "watch soak: FAILED: " << why << '\n';
            ok = false;
        };
        if (endedEarly) {
            std::cout << "watch soak: watch ended by itself with exit code " << *endedEarly
                      << "; its last log lines:\n";
            for (const auto& [at, line] : lastLog) std::cout << "    " << line << '\n';
            fail("watch did not keep watching");
        } else if (!exitCode) {
            fail("watch did not end within 10 s of Ctrl+C");
        } else if (*exitCode != 130) {
            // Ctrl+C ends every command with 130, watch too.
            std::cout << "watch soak: exit code after Ctrl+C: " << *exitCode << '\n';
            fail("watch did not end cleanly on Ctrl+C");
        }
        if (silencesTooLong > 0 || longestSilence > kLongestSilenceMs) fail("watch went silent");
        if (!flat) fail("resident memory grew");
        if (readings == 0) fail("no reading at all");
        if (hostile.empty()) fail("q8sim gave no account of its faults");
        status = ok ? 0 : 1;
    }
    fs::remove_all(folder);
    return status;
}
