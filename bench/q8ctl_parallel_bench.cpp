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
// 3. With --fast (in place of 1 and 2): `q8ctl update --fast` of 1 and of 16 devices at 9600
//    baud on 16 ports (the transfer at 115200, the devices back at 9600 at the end). Goal: 16
//    within 1.2 x the time of one. Also the peak memory of the parallel run: the largest sum of
//    the resident sizes of q8ctl and its workers, sampled every 50 ms.
//
// usage: q8ctl_parallel_bench [--runs N] [--fast]
// Exit code: 0 goals met, 1 something failed, 2 bad arguments, 3 a goal missed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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
    long peakKiB = 0;  // the largest sum of the resident sizes of q8ctl and its workers
};

long ResidentKiB(long pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// A process and its children (the workers), resident KiB summed.
long TreeResidentKiB(long pid) {
    long total = ResidentKiB(pid);
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty()) total += ResidentKiB(child.trimmed().toLong());
        }
    }
    return total;
}

Timed RunQ8ctl(const q8sim::PortDir& dir, const QString& config, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(dir.path()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), config + QStringLiteral("/data"));
    // No links remembered by other runs.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), config + QStringLiteral("/state"));
    // A pty takes the host's bytes at once; the preloaded model lets each q8ctl write at the
    // wire rate of its port, as a serial port does.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(Q8_MODELED_UART_LIBRARY));
    environment.insert(QStringLiteral("Q8_MODELED_UART"), QStringLiteral("/dev/pts/"));
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/q8ctl"), arguments);
    process.closeWriteChannel();
    long peak = 0;
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 600000) {
        peak = std::max(peak, TreeResidentKiB(static_cast<long>(process.processId())));
        process.waitForFinished(50);
    }
    if (process.state() != QProcess::NotRunning) process.kill();
    process.waitForFinished();
    Timed timed;
    timed.peakKiB = peak;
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

// Seconds for updating n devices at once; negative when an update failed. fast: devices at 9600
// updated with --fast. peakKiB: the memory of q8ctl and its workers.
double UpdateSeconds(int n, const QString& config, bool fast = false, long* peakKiB = nullptr) {
    q8sim::PortDir dir;
    std::vector<q8sim::DeviceConfig> devices(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        q8sim::DeviceConfig& device = devices[static_cast<std::size_t>(i)];
        device.address = 17;
        device.baudCode = fast ? 4 : 0;
        device.serialNumber = static_cast<uint32_t>(5000 + i);
        device.version = "  1.10";
        device.multiDropDelayMs = 2;  // answers the roll call after its restart at once
    }
    const auto lines = Lines(dir, devices);
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("update")};
    for (int i = 1; i <= n; ++i) arguments << QStringLiteral("--port") << QString::number(i);
    arguments << QStringLiteral("--protocol") << QStringLiteral("standard")
              << QStringLiteral("--baud") << QString::fromLatin1(fast ? "9600" : "115200")
              << QStringLiteral("--parity") << QStringLiteral("none") << QStringLiteral("--address")
              << QStringLiteral("17");
    if (fast) arguments << QStringLiteral("--fast");
    const Timed run = RunQ8ctl(dir, config, arguments);
    if (peakKiB) *peakKiB = run.peakKiB;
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
    bool fast = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--fast") == 0) {
            fast = true;
        } else {
            std::fprintf(stderr, "usage: q8ctl_parallel_bench [--runs N] [--fast]\n");
            return 2;
        }
    }
    QTemporaryDir config;  // no settings file: the defaults and the options given
    bool met = true;

    if (fast) {
        // The settings a technician's program keeps for these devices: the first probe finds
        // them.
        QFile settings(config.filePath(QStringLiteral("Q8FirmwareUpdater.ini")));
        if (!settings.open(QIODevice::WriteOnly) ||
            settings.write("[Q8-FirmwareUpdater]\nCOMMPORT=1\nBaudRateCode=4\nAddress=17\n"
                           "Protocol=0\nParity=0\n") < 0) {
            std::fprintf(stderr, "cannot write the settings\n");
            return 1;
        }
        settings.close();
        std::printf("q8ctl update --fast of 9600 devices (best of %d):\n", runs);
        double one = 1e9;
        double sixteen = 1e9;
        long peak = 0;
        for (int run = 0; run < runs; ++run) {
            long peakOne = 0;
            long peakSixteen = 0;
            const double s1 = UpdateSeconds(1, config.path(), true, &peakOne);
            const double s16 = UpdateSeconds(16, config.path(), true, &peakSixteen);
            if (s1 < 0 || s16 < 0) return 1;
            one = std::min(one, s1);
            sixteen = std::min(sixteen, s16);
            peak = std::max(peak, peakSixteen);
            std::printf("  1 port: %7.2f s (peak %ld KiB), 16 ports: %7.2f s (peak %ld KiB)\n", s1,
                        peakOne, s16, peakSixteen);
        }
        const double ratio = sixteen / one;
        std::printf(
            "  16:1 ratio %.2f (goal <= %.1f); peak memory of the 16-port run %ld KiB "
            "(q8ctl and its 16 workers)\n",
            ratio, kGoal, peak);
        return ratio <= kGoal ? 0 : 3;
    }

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
