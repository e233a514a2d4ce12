// What the soaks share: q8sim --hostile on a private port folder, and the resident memory.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace q8soak {

namespace fs = std::filesystem;

inline long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

inline fs::path Q8simPath(const char* self) {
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

}  // namespace q8soak
