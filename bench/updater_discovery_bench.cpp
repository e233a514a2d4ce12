// Two figures of the updater's device discovery:
//
// 1. A full connection step on one port with the scan options of a first start (both framings,
//    every baud rate, no and even parity, the stored address only) finding a device at the last
//    combination it tries: Modbus, address 127, 9600 baud, even parity. Every combination tried
//    before it costs its time-outs: a probe is two angle reads, each a transaction of two
//    attempts that wait 4 * L + 150 ms for an L-byte reply (L = 18 Standard, 20 Modbus), so
//    888 ms a Standard probe and 920 ms a Modbus probe. The sum over the failed probes is the
//    floor; the step must reach the successful probe within 5 % of it. The window runs in this
//    process (offscreen), the device on a pty served by the simulator's thread.
//
// 2. The CPU the program uses while connected and idle (the live readout ten times a second),
//    as a fraction of one core: the real Q8FirmwareUpdater runs as a child process against a
//    simulated device in this process, and its user + system time is sampled over 10 s from
//    /proc. Goal: under 2 % of a core.
//
// usage: updater_discovery_bench [--runs N] [--idle-seconds S]
// Exit code: 0 goals met, 1 something failed, 2 bad arguments, 3 a goal missed.
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/quiet_view.h"
#include "core/updater_core.h"
#include "idle_window.h"
#include "sim/port_dir.h"
#include "sim/simulator.h"

namespace {

constexpr double kStepGoal = 0.05;
constexpr double kIdleGoal = 0.02;
constexpr int kStandardProbeMs = 2 * 2 * (4 * 18 + 150);
constexpr int kModbusProbeMs = 2 * 2 * (4 * 20 + 150);

using q8sim::PortDir;

q8sim::Simulator StartLine(const PortDir& dir, q8sim::DeviceConfig device, bool live) {
    q8sim::SimulatorOptions options;
    options.portDir = dir.path();
    options.portNumber = 1;
    options.liveValues = live;
    return q8sim::Simulator(options, {device});
}

struct StepFigures {
    double toFoundMs = 0;  // start of the step to the successful probe's first request
    double totalMs = 0;    // the whole step: probes, roll call, identity, display
    int failedStandard = 0;
    int failedModbus = 0;
    bool connected = false;
};

// The first-start settings and scan options; the device sits at the last combination.
StepFigures TimeOneConnectionStep(const PortDir& dir, const QString& settingsFolder) {
    q8sim::DeviceConfig device;
    device.address = 127;
    device.protocol = 1;
    device.baudCode = 4;
    device.parity = 2;
    q8sim::Simulator line = StartLine(dir, device, false);

    q8::UpdaterEnvironment environment;
    environment.settingsFile = QDir(settingsFolder).filePath("Q8FirmwareUpdater.ini");
    environment.programFolder = settingsFolder;
    environment.libraries = q8::DeviceLibraries::NextToProgram();
    environment.endProgram = [] {};
    q8::QuietView view;
    q8::UpdaterCore window(environment, view);
    window.LoadSettings();  // no settings file: COM1, address 127, 115200, no parity, Standard
    window.SetOkToScan(false);

    const auto start = std::chrono::steady_clock::now();
    window.ScanForDevice();
    const auto end = std::chrono::steady_clock::now();

    StepFigures figures;
    // Connected means the device answered at the link found, its rate among it.
    figures.connected =
        window.IsConnected() && window.Address() == 127 && window.ActiveProtocol() == 1;
    figures.totalMs = std::chrono::duration<double, std::milli>(end - start).count();
    // The first request at the device's own settings and framing is the successful probe.
    for (const q8sim::ReceivedFrame& frame : line.receivedFrames()) {
        const bool modbus = frame.bytes.size() > 1 && frame.bytes[1] == 0x6E;
        if (modbus && frame.baudCode == 4 && frame.parity == 2) {
            figures.toFoundMs = std::chrono::duration<double, std::milli>(frame.at - start).count();
            break;
        }
    }
    // The probes before it, from the activity log.
    const q8::ActivityLog& log = window.Log();
    for (int i = 0; i < log.LineCount(); ++i) {
        const q8::ActivityLog::Line& entry = log.LineAt(i);
        const QString& text = entry.description;
        if (!text.startsWith("Testing address ")) continue;
        // A probe repeated right away (the first try and the first combination) shares a line.
        const int probes = 1 + entry.repeated.toInt();
        if (text.endsWith("Standard.")) figures.failedStandard += probes;
        if (text.endsWith("Modbus.")) figures.failedModbus += probes;
    }
    --figures.failedModbus;  // the last probe answered
    return figures;
}

using q8bench::IdleFigures;

IdleFigures MeasureIdleProgram(const PortDir& dir, double seconds) {
    q8sim::DeviceConfig device;  // Standard, address 1, 115200 baud, no parity
    device.address = 1;
    device.baudCode = 0;
    q8sim::Simulator line = StartLine(dir, device, true);

    // Connected and reading: let it settle (start-up, roll call, the rescan it asks for).
    return q8bench::MeasureIdleWindow(dir.path(), line, {}, 5, seconds);
}

}  // namespace

int main(int argc, char* argv[]) {
    int runs = 3;
    double idleSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--idle-seconds" && i + 1 < argc) {
            idleSeconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: updater_discovery_bench [--runs N] [--idle-seconds S]\n");
            return 2;
        }
    }
    if (runs < 1 || idleSeconds <= 0) return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QCoreApplication app(argc, argv);
    PortDir dir;
    QTemporaryDir settings;
    int result = 0;

    std::printf(
        "Connection step, one port, first-start scan options, device at the last "
        "combination (Modbus 127, 9600, even):\n");
    std::vector<double> overheads;
    for (int run = 0; run < runs; ++run) {
        const StepFigures f = TimeOneConnectionStep(dir, settings.path());
        if (!f.connected || f.toFoundMs <= 0) {
            std::printf("  run %d: the device was not found\n", run + 1);
            return 1;
        }
        const double floorMs =
            f.failedStandard * kStandardProbeMs + f.failedModbus * kModbusProbeMs;
        const double overhead = f.toFoundMs / floorMs - 1;
        overheads.push_back(overhead);
        std::printf(
            "  run %d: %d Standard + %d Modbus probes failed; floor %.0f ms; found after "
            "%.0f ms (%+.2f %%); whole step %.0f ms\n",
            run + 1, f.failedStandard, f.failedModbus, floorMs, f.toFoundMs, 100 * overhead,
            f.totalMs);
    }
    std::sort(overheads.begin(), overheads.end());
    const double medianOverhead = overheads[overheads.size() / 2];
    std::printf("  median over the floor: %+.2f %% (goal: within %.0f %%)\n", 100 * medianOverhead,
                100 * kStepGoal);
    if (medianOverhead > kStepGoal) result = 3;

    std::printf("Idle program (connected, live readout), over %.0f s:\n", idleSeconds);
    std::fflush(stdout);
    const IdleFigures idle = MeasureIdleProgram(dir, idleSeconds);
    if (idle.coreFraction < 0) {
        std::printf("  could not run or measure the program\n");
        return 1;
    }
    std::printf("  %.2f %% of one core, %.1f readouts a second (goal: under %.0f %%)\n",
                100 * idle.coreFraction, idle.readoutsPerSecond, 100 * kIdleGoal);
    if (idle.coreFraction >= kIdleGoal) result = 3;
    return result;
}
