// The parallel commands of q8ctl against simulated devices, each on a port of its own (a pty
// served by a simulator thread in this process):
//
// 1. `q8ctl update` of 1, 2 and 4 devices at 115200 baud: one port with a single worker, then
//    several --port values (one worker process per port). Goal: 4 devices within 1.2 x the
//    wall time of one.
// 2. `q8ctl scan --all-ports` over 4 ports whose devices sit at different settings, against the
//    slowest of the four single-port scans. Goal: within 1.2 x.
//
// Both goals assume a core per worker; on a machine with fewer cores than workers the figures
// say how far the workers' own CPU time stretches the wall time.
//
// The line is paced at the wire rate both ways: the simulators pace their replies, and every
// q8ctl process writes through the modeled UART (libq8_modeled_uart.so, preloaded), whose write
// returns only when the bytes fit a serial port's transmit queue. Without it a pty takes the
// whole image at once and the workers would race each other for the CPU, not wait on the wire.
//
// usage: q8ctl_parallel_bench [--runs N]
// Exit code: 0 goals met, 1 something failed, 2 bad arguments, 3 a goal missed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/port_dir.h"
#include "sim/simulator.h"

namespace {

constexpr double kGoal = 1.2;

struct Timed {
    int exitCode = -1;
    double seconds = 0;
    QByteArray out;
    QByteArray err;
};

Timed RunQ8ctl(const q8sim::PortDir& dir, const QString& config, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(dir.path()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), config + QStringLiteral("/data"));
    // A pty takes the host's bytes at once; the preloaded model lets each q8ctl write at the
    // wire rate of its port, as a serial port does.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(Q8_MODELED_UART_LIBRARY));
    environment.insert(QStringLiteral("Q8_MODELED_UART"), QStringLiteral("/dev/pts/"));
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/q8ctl"), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(600000)) process.kill();
    process.waitForFinished();
    Timed timed;
    timed.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    timed.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    timed.out = process.readAllStandardOutput();
    timed.err = process.readAllStandardError();
    return timed;
}

std::vector<std::unique_ptr<q8sim::Simulator>> Lines(const q8sim::PortDir& dir,
                                                     const std::vector<q8sim::DeviceConfig>& devs) {
    std::vector<std::unique_ptr<q8sim::Simulator>> lines;
    for (std::size_t i = 0; i < devs.size(); ++i) {
        q8sim::SimulatorOptions options;
        options.portDir = dir.path();
        options.portNumber = static_cast<int>(i + 1);
        options.liveValues = false;
        options.pace = true;  // replies at the wire rate
        lines.push_back(std::make_unique<q8sim::Simulator>(options, std::vector{devs[i]}));
    }
    return lines;
}

// Seconds for updating n devices at once; negative when an update failed.
double UpdateSeconds(int n, const QString& config) {
    q8sim::PortDir dir;
    std::vector<q8sim::DeviceConfig> devices(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        q8sim::DeviceConfig& device = devices[static_cast<std::size_t>(i)];
        device.address = 17;
        device.baudCode = 0;
        device.serialNumber = static_cast<uint32_t>(5000 + i);
        device.version = "  1.10";
        device.multiDropDelayMs = 2;  // answers the roll call after its restart at once
    }
    const auto lines = Lines(dir, devices);
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("update")};
    for (int i = 1; i <= n; ++i) arguments << QStringLiteral("--port") << QString::number(i);
    arguments << QStringLiteral("--protocol") << QStringLiteral("standard")
              << QStringLiteral("--baud") << QStringLiteral("115200") << QStringLiteral("--parity")
              << QStringLiteral("none") << QStringLiteral("--address") << QStringLiteral("17");
    const Timed run = RunQ8ctl(dir, config, arguments);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "update of %d failed (exit %d):\n%s%s\n", n, run.exitCode,
                     run.out.constData(), run.err.constData());
        return -1;
    }
    return run.seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: q8ctl_parallel_bench [--runs N]\n");
            return 2;
        }
    }
    QTemporaryDir config;  // no settings file: the defaults and the options given
    bool met = true;

    std::printf("q8ctl update at 115200 baud (best of %d):\n", runs);
    double seconds[3] = {1e9, 1e9, 1e9};
    const int counts[3] = {1, 2, 4};
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 3; ++k) {
            const double s = UpdateSeconds(counts[k], config.path());
            if (s < 0) return 1;
            seconds[k] = std::min(seconds[k], s);
        }
    }
    for (int k = 0; k < 3; ++k) std::printf("  %d port(s): %7.2f s\n", counts[k], seconds[k]);
    const double updateRatio = seconds[2] / seconds[0];
    std::printf("  4:1 ratio %.2f (goal <= %.1f)\n", updateRatio, kGoal);
    met = met && updateRatio <= kGoal;

    // Devices at settings the scan reaches early, late and in between.
    std::vector<q8sim::DeviceConfig> devices(4);
    devices[0].baudCode = 0;
    devices[1].baudCode = 4;
    devices[1].parity = 2;
    devices[2].protocol = 1;
    devices[2].address = 17;
    devices[2].baudCode = 3;
    devices[3].protocol = 1;
    devices[3].address = 17;
    devices[3].baudCode = 4;
    devices[3].parity = 2;
    q8sim::PortDir dir;
    const auto lines = Lines(dir, devices);
    const QStringList options{QStringLiteral("--protocol"), QStringLiteral("standard,modbus"),
                              QStringLiteral("--baud"),     QStringLiteral("115200,19200,9600"),
                              QStringLiteral("--parity"),   QStringLiteral("none,even"),
                              QStringLiteral("--address"),  QStringLiteral("17")};
    double best[4] = {1e9, 1e9, 1e9, 1e9};  // per port, best of the runs
    double all = 1e9;
    for (int run = 0; run < runs; ++run) {
        for (int port = 1; port <= 4; ++port) {
            const Timed single =
                RunQ8ctl(dir, config.path(),
                         QStringList{QStringLiteral("-q"), QStringLiteral("scan"),
                                     QStringLiteral("--port"), QString::number(port)} +
                             options);
            if (single.exitCode != 0) {
                std::fprintf(stderr, "scan of COM%d failed (exit %d)\n", port, single.exitCode);
                return 1;
            }
            std::printf("  scan COM%d: %6.2f s\n", port, single.seconds);
            best[port - 1] = std::min(best[port - 1], single.seconds);
        }
        const Timed every = RunQ8ctl(dir, config.path(),
                                     QStringList{QStringLiteral("-q"), QStringLiteral("scan"),
                                                 QStringLiteral("--all-ports")} +
                                         options);
        if (every.exitCode != 0 || every.out.count('\n') != 4) {
            std::fprintf(stderr, "scan --all-ports failed (exit %d):\n%s\n", every.exitCode,
                         every.out.constData());
            return 1;
        }
        all = std::min(all, every.seconds);
    }
    const double slowest = *std::max_element(std::begin(best), std::end(best));
    const double scanRatio = all / slowest;
    std::printf(
        "q8ctl scan --all-ports over 4 ports: %.2f s, slowest single port %.2f s, ratio "
        "%.2f (goal <= %.1f)\n",
        all, slowest, scanRatio, kGoal);
    met = met && scanRatio <= kGoal;
    return met ? 0 : 3;
}
