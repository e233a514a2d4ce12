// The idle CPU of the window with its device panel open: the real Q8FirmwareUpdater (offscreen)
// runs as a child process connected to a simulated device in this process whose angles and
// temperature drift, once with the panel closed and once with it open (the dials and the trend
// taking every reading of the 100 ms tick, the chart redrawn four times a second). Its user +
// system time is sampled from /proc over the same span each time. Goal: under 2 % of one core
// with the panel open.
//
// usage: panel_idle_bench [--seconds S]   (default 60)
// Exit code: 0 goal met, 1 something failed, 2 bad arguments, 3 the goal missed.

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>

#include "idle_window.h"
#include "sim/port_dir.h"
#include "sim/simulator.h"

namespace {

constexpr double kGoal = 0.02;
constexpr unsigned kSettleSeconds = 6;

using q8bench::IdleFigures;

IdleFigures MeasureWindow(bool panelOpen, double seconds) {
    q8sim::PortDir dir;
    q8sim::SimulatorOptions options;
    options.portDir = dir.path();
    options.portNumber = 1;
    options.liveValues = true;
    q8sim::DeviceConfig device;  // Standard, address 1, 115200 baud, no parity
    device.address = 1;
    device.baudCode = 0;
    q8sim::Simulator line(options, {device});

    return q8bench::MeasureIdleWindow(dir.path(), line,
                                      panelOpen ? "DEVICE_PANEL=True\n" : "DEVICE_PANEL=False\n",
                                      kSettleSeconds, seconds);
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
    const IdleFigures closed = MeasureWindow(false, seconds);
    const IdleFigures open = MeasureWindow(true, seconds);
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
