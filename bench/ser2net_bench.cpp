// A device behind a real ser2net (telnet with the COM port option, on loopback), each figure
// beside its reference measured in the same run:
//
// 1. Round trip of Q8_GetAllAngles through rfc2217:// and through tcp://, against a bare socket
//    client that sends the same 3-byte request to a ser2net with a raw accepter and reads the
//    18-byte reply. Every server fronts a minimal responder on its own pty. Goal: within 1.1 x.
// 2. A whole `q8ctl update` at 115200 of a device pacing its line at the wire rate, through
//    rfc2217:// against the same update on the device's pty directly. Goal: within 1.05 x.
//    Both pay the wire both ways: the device paces its replies, the network port holds the
//    host's writes to the line rate, and the direct q8ctl writes through the modeled UART
//    (libq8_modeled_uart.so, preloaded), since a pty takes a writer's bytes at once.
//
// usage: ser2net_bench [transactions]   (default 5000)
// Exit code: 0 goals met, 1 something failed, 2 ser2net missing, 3 a goal missed.
#include <Q8User.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "pty_responder.h"
#include "ser2net_server.h"
#include "sim/port_dir.h"
#include "sim/simulator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kWarmUp = 200;
constexpr double kRoundTripGoal = 1.1;
constexpr double kUpdateGoal = 1.05;
constexpr int kUpdateRuns = 2;

using Transaction = std::function<bool()>;

unsigned char ChecksumOf(const std::vector<unsigned char>& bytes) {
    unsigned sum = 0;
    for (unsigned char b : bytes) sum += b;
    return static_cast<unsigned char>(0x100 - (sum & 0xFF));
}

// The Standard reply to "read all angles" from address 1: three angles and a temperature.
std::vector<unsigned char> AllAnglesReply() {
    std::vector<unsigned char> r = {0x01, 0x11, 0x80, 0x00, 0x00, 0x04, 0xD2, 0xFF, 0xFF,
                                    0xF6, 0x3C, 0x00, 0x00, 0xAF, 0xC8, 0x09, 0x29};
    r.push_back(ChecksumOf(r));
    return r;
}

// The reference: the same request and reply over a plain socket with poll, send and recv.
class BareSocketClient {
  public:
    explicit BareSocketClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "bare client cannot connect\n");
            std::exit(1);
        }
    }
    ~BareSocketClient() { ::close(fd_); }
    BareSocketClient(const BareSocketClient&) = delete;
    BareSocketClient& operator=(const BareSocketClient&) = delete;

    bool Transaction() {
        const unsigned char request[3] = {0x01, 0x01, 0x80};
        unsigned char reply[18];
        if (::send(fd_, request, 3, MSG_NOSIGNAL) != 3) return false;
        std::size_t got = 0;
        while (got < sizeof reply) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return false;
            const ssize_t r = ::recv(fd_, reply + got, sizeof reply - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

  private:
    int fd_ = -1;
};

void WriteUrlEntry(const fs::path& folder, int number, const std::string& url) {
    std::ofstream(folder / ("COM" + std::to_string(number))) << url << "\n";
}

// This thread's CPU time: what a client spends of its own beside the wait for the reply.
double ThreadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

std::vector<RunFigures> TimeInterleaved(int n, const std::vector<Transaction>& clients) {
    constexpr int kRounds = 10;
    std::vector<std::vector<double>> samples(clients.size());
    std::vector<double> cpuUs(clients.size(), 0.0);
    for (const auto& client : clients) {
        for (int i = 0; i < kWarmUp; ++i) {
            if (!client()) {
                std::fprintf(stderr, "warm-up transaction failed\n");
                std::exit(1);
            }
        }
    }
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t c = 0; c < clients.size(); ++c) {
            const double cpuBefore = ThreadCpuUs();
            for (int i = 0; i < n / kRounds; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                if (!clients[c]()) {
                    std::fprintf(stderr, "timed transaction failed\n");
                    std::exit(1);
                }
                const auto t1 = std::chrono::steady_clock::now();
                samples[c].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
            cpuUs[c] += ThreadCpuUs() - cpuBefore;
        }
    }
    std::vector<RunFigures> figures;
    for (std::size_t c = 0; c < clients.size(); ++c) {
        RunFigures f;
        f.medianUs = percentile(samples[c], 0.5);
        f.p99Us = percentile(samples[c], 0.99);
        f.cpuUsPerTransaction = cpuUs[c] / static_cast<double>(samples[c].size());
        figures.push_back(f);
    }
    return figures;
}

bool LibraryTransaction(uint8_t port) {
    double x = 0, y = 0, z = 0, t = 0;
    return Q8_GetAllAngles(port, 1, &x, &y, &z, &t) == 0;
}

bool RoundTrips(int n) {
    PtyResponder bareResponder(3, AllAnglesReply());
    PtyResponder telnetResponder(3, AllAnglesReply());
    PtyResponder rawResponder(3, AllAnglesReply());
    q8test::Ser2netOptions raw;
    raw.accepter = q8test::Ser2netOptions::Accepter::Raw;
    raw.line = "115200n81";
    q8test::Ser2net bareServer(bareResponder.slavePath(), raw);
    q8test::Ser2net telnetServer(telnetResponder.slavePath());
    q8test::Ser2net rawServer(rawResponder.slavePath(), raw);

    q8sim::PortDir ports;
    WriteUrlEntry(ports.path(), 1, telnetServer.url());
    WriteUrlEntry(ports.path(), 2, rawServer.url());
    ::setenv("Q8_PORT_DIR", ports.path().c_str(), 1);
    if (Q8_InitComm(1, 0) != 0 || Q8_InitComm(2, 0) != 0) {
        std::fprintf(stderr, "Q8_InitComm through ser2net failed\n");
        return false;
    }
    BareSocketClient bare(bareServer.port());
    const auto figures = TimeInterleaved(
        n, {[&] { return bare.Transaction(); }, [] { return LibraryTransaction(1); },
            [] { return LibraryTransaction(2); }});
    Q8_CloseComm(255);
    printFigures("bare socket, raw ser2net", figures[0], 0);
    printFigures("Q8_GetAllAngles rfc2217://", figures[1], figures[0].medianUs);
    printFigures("Q8_GetAllAngles tcp://", figures[2], figures[0].medianUs);
    bool met = true;
    for (std::size_t c = 1; c < figures.size(); ++c) {
        const double ratio = figures[c].medianUs / figures[0].medianUs;
        met = met && ratio <= kRoundTripGoal;
    }
    std::printf("round trip goal (within %.2f x the bare socket): %s\n", kRoundTripGoal,
                met ? "goal met" : "GOAL MISSED");
    return met;
}

// A device that an update flashes, with its calibration, pacing its line at the wire rate.
std::unique_ptr<q8sim::Simulator> PacedDevice(const q8sim::PortDir& dir) {
    q8sim::SimulatorOptions options;
    options.portDir = dir.path();
    options.portNumber = 1;
    options.liveValues = false;
    options.pace = true;
    q8sim::DeviceConfig device;
    device.address = 1;
    device.baudCode = 0;  // 115200
    device.serialNumber = 4711;
    device.version = "  1.10";  // behind the built-in image
    return std::make_unique<q8sim::Simulator>(options, std::vector{device});
}

// Seconds of one `q8ctl update` on COM1 of folder; negative when it failed. On a pty the host's
// writes go through the modeled UART, as a serial port's would.
double TimedUpdate(const fs::path& q8ctl, const fs::path& folder, const fs::path& home,
                   bool modeledUart) {
    const std::string model = modeledUart ? std::string("LD_PRELOAD='") + Q8_MODELED_UART_LIBRARY +
                                                "' Q8_MODELED_UART=/dev/pts/ "
                                          : std::string();
    const std::string command = model + "Q8_PORT_DIR='" + folder.string() + "' XDG_CONFIG_HOME='" +
                                (home / "config").string() + "' XDG_DATA_HOME='" +
                                (home / "data").string() + "' XDG_STATE_HOME='" +
                                (home / "state").string() + "' '" + q8ctl.string() +
                                "' -q -y update --port 1 --protocol standard --baud 115200 "
                                "--parity none >/dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (status != 0) {
        std::fprintf(stderr, "q8ctl update failed (status %d)\n", status);
        return -1;
    }
    return std::chrono::duration<double>(t1 - t0).count();
}

bool Updates(const fs::path& q8ctl) {
    double direct = 1e9;
    double through = 1e9;
    for (int run = 0; run < kUpdateRuns; ++run) {
        {
            q8sim::PortDir dir;
            q8sim::PortDir home;
            const auto device = PacedDevice(dir);
            const double seconds = TimedUpdate(q8ctl, dir.path(), home.path(), true);
            if (seconds < 0) return false;
            direct = std::min(direct, seconds);
        }
        {
            q8sim::PortDir dir;
            q8sim::PortDir ports;
            q8sim::PortDir home;
            const auto device = PacedDevice(dir);
            q8test::Ser2net server(device->portPath());
            WriteUrlEntry(ports.path(), 1, server.url());
            const double seconds = TimedUpdate(q8ctl, ports.path(), home.path(), false);
            if (seconds < 0) return false;
            through = std::min(through, seconds);
        }
    }
    const double ratio = through / direct;
    const bool met = ratio <= kUpdateGoal;
    std::printf(
        "update through rfc2217:// %7.2f s  direct (modeled UART) %7.2f s  ratio %.3f  %s\n",
        through, direct, ratio, met ? "goal met" : "GOAL MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    if (!q8test::Ser2net::Available()) {
        std::fprintf(stderr, "ser2net is not installed\n");
        return 2;
    }
    int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (n <= 0) n = 5000;
    std::printf("%d transactions each, after %d warm-up transactions\n", n, kWarmUp);
    bool met = RoundTrips(n);
    const fs::path q8ctl = fs::canonical("/proc/self/exe").parent_path() / "q8ctl";
    if (!fs::exists(q8ctl)) {
        std::fprintf(stderr, "q8ctl: not found next to this program\n");
        return 1;
    }
    met = Updates(q8ctl) && met;
    return met ? 0 : 3;
}
