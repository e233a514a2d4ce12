// The idle CPU of the window with its device panel open: the real Q8FirmwareUpdater (offscreen)
// runs as a child process connected to a simulated device in this process whose angles and
// temperature drift, once with the panel closed and once with it open (the dials and the trend
// taking every reading of the 100 ms tick, the chart redrawn four times a second). Its user +
// system time is sampled from /proc over the same span each time. Goal: under 2 % of one core
// with the panel open.
//
// usage: panel_idle_bench [--seconds S]   (default 60)
// Exit code: 0 goal met, 1 something failed, 2 bad arguments, 3 the goal missed.
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/port_dir.h"
#include "sim/simulator.h"

namespace {

constexpr double kGoal = 0.02;
constexpr unsigned kSettleSeconds = 6;

// User + system time of a process in seconds, from /proc/<pid>/stat.
double CpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Angle reads (command 0x80) the device answered.
std::size_t Readouts(const q8sim::Simulator& line) {
    const auto taken = line.takenRequests();
    return static_cast<std::size_t>(
        std::count_if(taken.begin(), taken.end(),
                      [](const q8sim::TakenRequest& r) { return r.command == 0x80; }));
}

struct Figures {
    double coreFraction = -1;
    double readoutsPerSecond = 0;
};

Figures MeasureWindow(bool panelOpen, double seconds) {
    q8sim::PortDir dir;
    q8sim::SimulatorOptions options;
    options.portDir = dir.path();
    options.portNumber = 1;
    options.liveValues = true;
    q8sim::DeviceConfig device;  // Standard, address 1, 115200 baud, no parity
    device.address = 1;
    device.baudCode = 0;
    q8sim::Simulator line(options, {device});

    QTemporaryDir config;
    QFile ini(config.filePath("Q8FirmwareUpdater.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return {};
    ini.write(
        "[Q8-FirmwareUpdater]\nCOMMPORT=1\nAddress=1\nBaudRateCode=0\nProtocol=0\n"
        "Parity=0\nDEVICE_PANEL=");
    ini.write(panelOpen ? "True\n" : "False\n");
    ini.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("Q8_PORT_DIR", QString::fromStdString(dir.path().string()));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationDirPath() + "/Q8FirmwareUpdater", {});
    if (!program.waitForStarted()) return {};

    QThread::sleep(kSettleSeconds);  // start-up, the connection step, the rescan it asks for
    Figures figures;
    const std::size_t readsBefore = Readouts(line);
    const double cpuBefore = CpuSeconds(program.processId());
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    const double cpuAfter = CpuSeconds(program.processId());
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    const std::size_t readsAfter = Readouts(line);
    if (cpuBefore >= 0 && cpuAfter >= 0) figures.coreFraction = (cpuAfter - cpuBefore) / wall;
    figures.readoutsPerSecond = static_cast<double>(readsAfter - readsBefore) / wall;

    program.terminate();
    if (!program.waitForFinished(5000)) program.kill();
    program.waitForFinished(5000);
    return figures;
}

}  // namespace

int main(int argc, char* argv[]) {
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: panel_idle_bench [--seconds S]\n");
            return 2;
        }
    }
    if (seconds <= 0) return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QCoreApplication app(argc, argv);

    std::printf("Idle window connected to a drifting device, over %.0f s each:\n", seconds);
    std::fflush(stdout);
    const Figures closed = MeasureWindow(false, seconds);
    const Figures open = MeasureWindow(true, seconds);
    if (closed.coreFraction < 0 || open.coreFraction < 0) {
        std::printf("  could not run or measure the program\n");
        return 1;
    }
    std::printf("  panel closed: %.2f %% of one core, %.1f readouts a second\n",
                100 * closed.coreFraction, closed.readoutsPerSecond);
    std::printf(
        "  panel open:   %.2f %% of one core, %.1f readouts a second (goal: under %.0f %%)\n",
        100 * open.coreFraction, open.readoutsPerSecond, 100 * kGoal);
    return open.coreFraction < kGoal ? 0 : 3;
}
