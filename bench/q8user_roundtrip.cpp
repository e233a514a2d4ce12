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
#include "sim/port_dir.h"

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

// Samples of one client, gathered over several rounds.
struct Samples {
    std::vector<double> latencyUs;
    double cpuUs = 0;

    RunFigures figures() const {
        RunFigures f;
        f.medianUs = percentile(latencyUs, 0.5);
        f.p99Us = percentile(latencyUs, 0.99);
        f.cpuUsPerTransaction = cpuUs / static_cast<double>(latencyUs.size());
        return f;
    }
};

using Transaction = std::function<bool()>;

void runOrDie(const Transaction& transaction, const char* what) {
    if (!transaction()) {
        std::fprintf(stderr, "%s: transaction failed\n", what);
        std::exit(1);
    }
}

// Times n transactions, adding to `samples`.
void timeRound(int n, const Transaction& transaction, Samples& samples) {
    const double cpuStart = threadCpuUs();
    for (int i = 0; i < n; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        runOrDie(transaction, "timed run");
        auto t1 = std::chrono::steady_clock::now();
        samples.latencyUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    samples.cpuUs += threadCpuUs() - cpuStart;
}

// Runs the clients in turn, a tenth of the transactions at a time, so that a change in the
// machine's load during the run touches all of them alike.
std::vector<RunFigures> timeInterleaved(int n, const std::vector<Transaction>& clients) {
    constexpr int kRounds = 10;
    std::vector<Samples> samples(clients.size());
    for (const auto& client : clients)
        for (int i = 0; i < kWarmUp; ++i) runOrDie(client, "warm-up");
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t c = 0; c < clients.size(); ++c)
            timeRound(n / kRounds, clients[c], samples[c]);
    std::vector<RunFigures> figures;
    for (const auto& s : samples) figures.push_back(s.figures());
    return figures;
}

RunFigures timeRun(int n, const Transaction& transaction) {
    return timeInterleaved(n, {transaction}).front();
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

// The floor: the same request and reply with nothing but poll, read and write.
class BareClient {
  public:
    explicit BareClient(const std::string& device) {
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~BareClient() { ::close(fd_); }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    bool transaction() {
        const unsigned char request[3] = {0x01, 0x01, 0x80};
        unsigned char reply[18];
        if (::write(fd_, request, 3) != 3) return false;
        std::size_t got = 0;
        while (got < sizeof reply) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 150) <= 0) return false;
            ssize_t r = ::read(fd_, reply + got, sizeof reply - got);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

  private:
    int fd_ = -1;
};

// A private port folder with COM1 pointing at `device` (none: a simulator publishes it).
struct PortFolder {
    q8sim::PortDir dir;
    explicit PortFolder(const std::string& device) {
        if (!device.empty()) fs::create_symlink(device, dir.path() / "COM1");
    }
};

bool libraryTransaction() {
    double a0, a1, a2, t;
    return Q8_GetAllAngles(1, 1, &a0, &a1, &a2, &t) == 0;
}

#ifdef Q8_HAVE_LIBMODBUS
// libmodbus reading seven holding registers from slave 1.
class ModbusClient {
  public:
    explicit ModbusClient(const std::string& device)
        : ctx_(modbus_new_rtu(device.c_str(), 115200, 'N', 8, 1)) {
        modbus_set_slave(ctx_, 1);
        modbus_set_response_timeout(ctx_, 0, 150000);
        if (modbus_connect(ctx_) != 0) {
            std::fprintf(stderr, "libmodbus cannot connect\n");
            std::exit(1);
        }
    }
    ~ModbusClient() {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    bool transaction() {
        uint16_t registers[7];
        return modbus_read_registers(ctx_, 0, 7, registers) == 7;
    }

  private:
    modbus_t* ctx_;
};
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
    std::string portDir = ports.dir.path().string();
    std::vector<std::string> args = {q8sim.string(),
                                     "--port-dir",
                                     portDir,
                                     "--port",
                                     "1",
                                     "--device",
                                     "address=1,protocol=standard,baud=0,parity=0"};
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
    auto figures = timeRun(n, libraryTransaction);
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

    // The three clients on the same kind of pty and the same responder, timed in turns.
    PtyResponder bareResponder(3, allAnglesReply());
    PtyResponder libraryResponder(3, allAnglesReply());
    BareClient bare(bareResponder.slavePath());
    std::vector<Transaction> clients = {[&] { return bare.transaction(); }};
    std::vector<const char*> names = {"bare poll/read/write"};
    PortFolder ports(libraryResponder.slavePath());
    if (Q8_InitComm(1, 0) != 0) {
        std::fprintf(stderr, "Q8_InitComm failed\n");
        return 1;
    }
    clients.push_back(libraryTransaction);
    names.push_back("Q8_GetAllAngles");
#ifdef Q8_HAVE_LIBMODBUS
    PtyResponder modbusResponder(8, holdingRegistersReply());
    ModbusClient modbus(modbusResponder.slavePath());
    clients.push_back([&] { return modbus.transaction(); });
    names.push_back("libmodbus read 7 registers");
#else
    std::printf("libmodbus: not built in (libmodbus-dev missing)\n");
#endif
    const auto figures = timeInterleaved(n, clients);
    Q8_CloseComm(1);
    for (std::size_t c = 0; c < figures.size(); ++c)
        printFigures(names[c], figures[c], c == 0 ? 0 : figures[0].medianUs);
    const double floorMedianUs = figures[0].medianUs;

    fs::path q8sim = fs::canonical("/proc/self/exe").parent_path() / "q8sim";
    if (fs::exists(q8sim))
        printFigures("Q8_GetAllAngles vs q8sim", q8simClient(n, q8sim), floorMedianUs);
    else
        std::printf("q8sim: not found next to this program\n");
    return 0;
}
