// q8ctl finding a device it is told nothing about, against simulated devices on ptys (replies
// paced at the wire rate), each figure beside its floor measured in the same run:
//
// 1. `scan --port 1 --all-settings` of a device at Modbus, odd parity, 9600 baud, address 200.
//    Floor: the answer windows of the probes the search tries up to the device (the probe's
//    time-out and the identity reply's wire time, for each attempt the library makes: two at a
//    silent setting, one at the device's). Goals: within 30 s, and within 1.2 x the floor.
// 2. `scan --port 1` of the same device once its link is remembered, against the same scan with
//    its link given. Goal: within 3 s.
// 3. `update` of a device once seen (its link remembered), against the update of a like device
//    with its link given. Goal: within 1.2 x.
//
// usage: q8ctl_search_bench
// Exit code: 0 goals met, 1 something failed, 3 a goal missed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "device/device_search.h"
#include "sim/port_dir.h"
#include "sim/simulator.h"

namespace {

constexpr double kGoal = 1.2;
constexpr double kSearchGoalSeconds = 30.0;
constexpr double kRememberedGoalSeconds = 3.0;

struct Timed {
    int exitCode = -1;
    double seconds = 0;
    QByteArray err;
};

Timed RunQ8ctl(const q8sim::PortDir& dir, const QTemporaryDir& home, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(dir.path()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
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
    timed.err = process.readAllStandardError();
    if (timed.exitCode != 0) {
        std::fprintf(stderr, "q8ctl %s failed (exit %d):\n%s\n",
                     qPrintable(arguments.join(QLatin1Char(' '))), timed.exitCode,
                     timed.err.constData());
    }
    return timed;
}

std::unique_ptr<q8sim::Simulator> Line(const q8sim::PortDir& dir,
                                       const q8sim::DeviceConfig& device) {
    q8sim::SimulatorOptions options;
    options.portDir = dir.path();
    options.portNumber = 1;
    options.liveValues = false;
    options.pace = true;
    return std::make_unique<q8sim::Simulator>(options, std::vector{device});
}

// The floor of a search that finds the device at setting: every setting before it silent (two
// attempts each), one answered attempt at it.
double SearchFloorSeconds(const q8::LinkSettings& device, int& probes) {
    std::uint64_t floorMs = 0;
    probes = 0;
    for (const q8::LinkSettings& setting : q8::EverySetting()) {
        ++probes;
        const std::uint32_t window = q8::AnswerWindowMs(setting, q8::kSearchTimeoutMs);
        const bool there = setting.framing == device.framing &&
                           setting.baudRate == device.baudRate && setting.parity == device.parity;
        if (there) return static_cast<double>(floorMs + window) / 1000.0;
        floorMs += static_cast<std::uint64_t>(q8::kLibraryAttempts) * window;
    }
    return static_cast<double>(floorMs) / 1000.0;
}

bool Report(const char* what, double seconds, double floor, double goalRatio, double goalSeconds) {
    const double ratio = seconds / floor;
    const bool met = ratio <= goalRatio && (goalSeconds <= 0 || seconds <= goalSeconds);
    std::printf("%-44s %7.2f s  floor %7.2f s  ratio %.2f  %s\n", what, seconds, floor, ratio,
                met ? "goal met" : "GOAL MISSED");
    return met;
}

q8sim::DeviceConfig Device(std::uint8_t address, int protocol, int baudCode, int parity) {
    q8sim::DeviceConfig device;
    device.address = address;
    device.protocol = protocol;
    device.baudCode = baudCode;
    device.parity = parity;
    device.serialNumber = 4711;
    device.version = "  1.10";  // behind the built-in image: an update flashes it
    device.multiDropDelayMs = 2;
    return device;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    bool met = true;
    bool failed = false;

    {
        QTemporaryDir home;
        q8sim::PortDir dir;
        const auto line = Line(dir, Device(200, 1, 4, 1));
        const Timed search = RunQ8ctl(dir, home, {"-q", "scan", "--port", "1", "--all-settings"});
        int probes = 0;
        const double floor = SearchFloorSeconds(
            {200, q8::Framing::Modbus, q8::BaudRate::B9600, q8::Parity::Odd}, probes);
        std::printf("search over every setting: %d probes to the device\n", probes);
        failed |= search.exitCode != 0;
        met &= Report("scan --all-settings (modbus, odd, 9600, 200)", search.seconds, floor, kGoal,
                      kSearchGoalSeconds);

        const Timed remembered = RunQ8ctl(dir, home, {"-q", "scan", "--port", "1"});
        const Timed given = RunQ8ctl(dir, home,
                                     {"-q", "scan", "--port", "1", "--protocol", "modbus", "--baud",
                                      "9600", "--parity", "odd", "--address", "200"});
        failed |= remembered.exitCode != 0 || given.exitCode != 0;
        met &= Report("scan at the remembered port (floor: given)", remembered.seconds,
                      given.seconds, 1e9, kRememberedGoalSeconds);
    }
    {
        QTemporaryDir home;
        const QStringList link{"--protocol", "standard", "--baud",    "115200",
                               "--parity",   "none",     "--address", "17"};
        q8sim::PortDir givenDir;
        const auto givenLine = Line(givenDir, Device(17, 0, 0, 0));
        const Timed given =
            RunQ8ctl(givenDir, home, QStringList{"-q", "-y", "update", "--port", "1"} + link);

        q8sim::PortDir seenDir;
        const auto seenLine = Line(seenDir, Device(17, 0, 0, 0));
        const Timed seen = RunQ8ctl(seenDir, home, {"-q", "scan", "--port", "1", "--all-settings"});
        const Timed once = RunQ8ctl(seenDir, home, {"-q", "-y", "update", "--port", "1"});
        failed |= given.exitCode != 0 || seen.exitCode != 0 || once.exitCode != 0;
        met &=
            Report("update once seen (floor: link given)", once.seconds, given.seconds, kGoal, 0);
    }
    if (failed) return 1;
    return met ? 0 : 3;
}
