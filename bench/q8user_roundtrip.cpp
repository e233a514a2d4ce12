// Round-trip time of Q8_GetAllAngles over a pseudo-terminal, beside two references on the same
// kind of pty and the same minimal responder thread: a bare poll/read/write client doing the same
// 3-byte request and 18-byte reply (the floor), and libmodbus reading seven holding registers
// (a 19-byte reply). Finally the library against the q8sim program answering at once.
//
// usage: bench_q8user_roundtrip [transactions]   (default 10000)
#include <Q8User.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "pty_responder.h"

#ifdef Q8_HAVE_LIBMODBUS
#include <modbus.h>
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kWarmUp = 200;

double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Times `transaction` n times after a warm-up; a failing transaction aborts the run.
RunFigures timeRun(int n, const std::function<bool()>& transaction) {
    for (int i = 0; i < kWarmUp; ++i) {
        if (!transaction()) {
            std::fprintf(stderr, "warm-up transaction failed\n");
            std::exit(1);
        }
    }
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(n));
    const double cpuStart = threadCpuUs();
    for (int i = 0; i < n; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (!transaction()) {
            std::fprintf(stderr, "transaction %d failed\n", i);
            std::exit(1);
        }
        auto t1 = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    RunFigures f;
    f.cpuUsPerTransaction = (threadCpuUs() - cpuStart) / n;
    f.medianUs = percentile(samples, 0.5);
    f.p99Us = percentile(samples, 0.99);
    return f;
}

unsigned char checksumOf(const std::vector<unsigned char>& bytes) {
    unsigned sum = 0;
    for (unsigned char b : bytes) sum += b;
    return static_cast<unsigned char>(0x100 - (sum & 0xFF));
}

uint16_t crc16Modbus(const std::vector<unsigned char>& bytes) {
    uint16_t crc = 0xFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// 18-byte Standard reply to "read all angles" from address 1: three angles and a temperature.
std::vector<unsigned char> allAnglesReply() {
    std::vector<unsigned char> r = {0x01, 0x11, 0x80, 0x00, 0x00, 0x04, 0xD2, 0xFF, 0xFF,
                                    0xF6, 0x3C, 0x00, 0x00, 0xAF, 0xC8, 0x09, 0x29};
    r.push_back(checksumOf(r));
    return r;
}

// 19-byte Modbus reply to "read 7 holding registers" from slave 1.
std::vector<unsigned char> holdingRegistersReply() {
    std::vector<unsigned char> r = {0x01, 0x03, 0x0E};
    for (int i = 0; i < 14; ++i) r.push_back(static_cast<unsigned char>(i * 7));
    uint16_t crc = crc16Modbus(r);
    r.push_back(static_cast<unsigned char>(crc & 0xFF));
    r.push_back(static_cast<unsigned char>(crc >> 8));
    return r;
}

RunFigures bareClient(int n) {
    PtyResponder responder(3, allAnglesReply());
    int fd = ::open(responder.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
    const unsigned char request[3] = {0x01, 0x01, 0x80};
    unsigned char reply[18];
    auto figures = timeRun(n, [&] {
        if (::write(fd, request, 3) != 3) return false;
        std::size_t got = 0;
        while (got < sizeof reply) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 150) <= 0) return false;
            ssize_t r = ::read(fd, reply + got, sizeof reply - got);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    });
    ::close(fd);
    return figures;
}

// A private port folder with COM1 pointing at `device`, for the library.
struct PortFolder {
    fs::path dir;
    explicit PortFolder(const std::string& device) {
        char pattern[] = "/tmp/q8bench-XXXXXX";
        dir = mkdtemp(pattern);
        if (!device.empty()) fs::create_symlink(device, dir / "COM1");
        setenv("Q8_PORT_DIR", dir.c_str(), 1);
    }
    ~PortFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

RunFigures libraryRun(int n) {
    double a0, a1, a2, t;
    return timeRun(n, [&] { return Q8_GetAllAngles(1, 1, &a0, &a1, &a2, &t) == 0; });
}

RunFigures q8userClient(int n) {
    PtyResponder responder(3, allAnglesReply());
    PortFolder ports(responder.slavePath());
    if (Q8_InitComm(1, 0) != 0) {
        std::fprintf(stderr, "Q8_InitComm failed\n");
        std::exit(1);
    }
    auto figures = libraryRun(n);
    Q8_CloseComm(1);
    return figures;
}

#ifdef Q8_HAVE_LIBMODBUS
RunFigures modbusClient(int n) {
    PtyResponder responder(8, holdingRegistersReply());
    modbus_t* ctx = modbus_new_rtu(responder.slavePath().c_str(), 115200, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 0, 150000);
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus cannot connect\n");
        std::exit(1);
    }
    uint16_t registers[7];
    auto figures = timeRun(n, [&] { return modbus_read_registers(ctx, 0, 7, registers) == 7; });
    modbus_close(ctx);
    modbus_free(ctx);
    return figures;
}
#endif

// Starts q8sim on COM1 of a private port folder and waits for its ready line.
RunFigures q8simClient(int n, const fs::path& q8sim) {
    PortFolder ports("");
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string portDir = ports.dir.string();
    std::vector<std::string> args = {q8sim.string(), "--port-dir", portDir, "--port", "1",
                                     "--device", "address=1,protocol=standard,baud=0,parity=0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0 &&
           ::read(out[0], &c, 1) == 1)
        line += c;
    if (line.find("ready") == std::string::npos) {
        std::fprintf(stderr, "q8sim did not get ready: %s\n", line.c_str());
        kill(pid, SIGTERM);
        std::exit(1);
    }
    if (Q8_InitComm(1, 0) != 0) {
        std::fprintf(stderr, "Q8_InitComm on q8sim failed\n");
        kill(pid, SIGTERM);
        std::exit(1);
    }
    auto figures = libraryRun(n);
    Q8_CloseComm(1);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ::close(out[0]);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (n <= 0) n = 10000;
    std::printf("%d transactions each, after %d warm-up transactions\n", n, kWarmUp);

    RunFigures floor = bareClient(n);
    printFigures("bare poll/read/write", floor, 0);
    RunFigures library = q8userClient(n);
    printFigures("Q8_GetAllAngles", library, floor.medianUs);
#ifdef Q8_HAVE_LIBMODBUS
    printFigures("libmodbus read 7 registers", modbusClient(n), floor.medianUs);
#else
    std::printf("libmodbus: not built in (libmodbus-dev missing)\n");
#endif
    fs::path q8sim = fs::canonical("/proc/self/exe").parent_path() / "q8sim";
    if (fs::exists(q8sim))
        printFigures("Q8_GetAllAngles vs q8sim", q8simClient(n, q8sim), floor.medianUs);
    else
        std::printf("q8sim: not found next to this program\n");
    return 0;
}
