// A whole firmware update, both halves, through the updater's core and the real device libraries,
// against a simulated device that paces the line at the wire rate, beside its floor.
//
// The device sits where an update costs the most: Modbus, even parity, address 17, at 115200 or
// at 9600 bit/s. The update switches it to the Standard protocol, backs up its tables, writes the
// journal, erases and rewrites the flash at the link's rate, resets it, reconnects at 9600 and
// address 127, writes back the address, serial number, configuration and tables, reads them
// back, and switches it back to Modbus at its old rate.
//
// The floor is the time nothing can save: the wire time of every frame the host sent (the
// simulator's record of requests, at the settings each arrived with) and of every reply it took
// in (the simulator's count), plus the fixed waits of the procedure: 200 + 500 ms of the switch
// to the Standard protocol, the 100 ms the transfer waits before it reads the device's sum, the
// 1000 ms after the reset, and 200 + 200 ms of the switch back to Modbus with, when the rate
// changes, the 100 ms of the library's baud-rate change and the 500 ms after it. Goal: the whole
// update within 5 % of the floor.
//
// The refresh timer's ticks are run back to back (in the program they come every 100 ms); the
// host's UART is modeled as in q8factory_update_bench (modeled_uart.h).
//
// With --fast the devices at 19200 and 9600 are updated with the fast transfer (device and line at
// 115200 for the long steps, back to the device's rate at the end), beside the update of the
// 115200 device without it. Goal then: each within 1.2 x the 115200 time (and still within 5 % of
// its own floor, which counts the two rate changes' 100 ms waits).
//
// usage: updater_update_bench [--rate 115200|19200|9600|all] [--fast]
// Exit code: 0 goal met, 1 an update failed, 2 bad arguments, 3 slower than the goal.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/persisted_settings.h"
#include "core/quiet_view.h"
#include "core/settings_store.h"
#include "core/updater_core.h"
#include "modeled_uart.h"
#include "sim/line_settings.h"
#include "sim/port_dir.h"
#include "sim/simulator.h"
#include "tests/fixtures/calibrated_device.h"

namespace {

constexpr double kGoal = 0.05;
constexpr double kFastGoal = 1.2;  // a slow device with the fast transfer against 115200 without
constexpr std::uint8_t kAddress = 17;
constexpr int kModbus = 1;
constexpr int kEven = 2;
constexpr int kFreshBaudCode = 4;  // a freshly updated device answers at 9600

struct Rate {
    int baudCode;
    int bitsPerSecond;
};
constexpr Rate kRates[] = {{0, 115200}, {3, 19200}, {4, 9600}};
constexpr int kFastestCode = 0;

using Seconds = std::chrono::duration<double>;

long PeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

q8sim::DeviceConfig DeviceAt(const Rate& rate) {
    return q8::test::CalibratedDevice(kAddress, kModbus, rate.baudCode, kEven);
}

// The fixed waits of the procedure for a Modbus device at this rate.
double FixedWaitSeconds(const Rate& rate, bool fast) {
    double ms = 200 + 500;  // to the Standard protocol: after the framing, after the parity
    ms += 100;              // the transfer, before it reads the device's sum
    ms += 1000;             // after the reset
    ms += 200 + 200;        // back to Modbus: after the framing, after the parity
    // The fast transfer: the library's 100 ms after each rate change up (before the backup,
    // and for the fresh device after the restart).
    if (fast && rate.baudCode != kFastestCode) ms += 100;
    if (fast) ms += 100;
    // The rate the second half ends at: 9600 of the fresh device, or the fast rate.
    const int endRate = fast ? kFastestCode : kFreshBaudCode;
    if (rate.baudCode != endRate) ms += 100 + 500;  // the library's, then the updater's
    return ms / 1000.0;
}

double RequestsWireSeconds(const std::vector<q8sim::ReceivedFrame>& frames) {
    std::chrono::nanoseconds total{0};
    for (const q8sim::ReceivedFrame& frame : frames) {
        q8sim::LineSettings settings;
        settings.baudCode = frame.baudCode;
        settings.parity = frame.parity;
        total += q8sim::byteTime(settings) * static_cast<long long>(frame.bytes.size());
    }
    return Seconds(total).count();
}

bool WriteStoredSettings(const QString& file, const Rate& rate, const QString& logFolder) {
    q8::StoredSettings stored;
    stored.comport = 1;
    stored.Address = kAddress;
    stored.BaudRateCode = rate.baudCode;
    stored.Parity = kEven;
    stored.ActiveProtocol = kModbus;
    stored.LogPath = logFolder;
    q8::SettingsStore store(file);
    q8::WriteSettings(stored, store);
    return !store.Save().has_value();
}

// One whole update at one rate; false when it did not end with the device as it was. seconds:
// how long it took.
bool RunAt(const Rate& rate, bool fast, bool& goalMet, double& seconds) {
    q8sim::PortDir dir;
    QTemporaryDir folder;
    const q8sim::DeviceConfig before = DeviceAt(rate);
    q8sim::SimulatorOptions options;
    options.portDir = dir.path();
    options.portNumber = 1;
    options.pace = true;
    q8sim::Simulator sim(options, {before});
    q8bench::modelUart(sim.slavePath());
    ::setenv("Q8_PORT_DIR", dir.path().c_str(), 1);

    q8::UpdaterEnvironment environment;
    environment.settingsFile = QDir(folder.path()).filePath("Q8FirmwareUpdater.ini");
    environment.programFolder = folder.path();
    environment.journalFolder = QDir(folder.path()).filePath("backups");
    environment.recordsFile = QDir(folder.path()).filePath("records.jsonl");
    environment.libraries = q8::DeviceLibraries::NextToProgram();
    environment.endProgram = [] {};
    if (!WriteStoredSettings(environment.settingsFile, rate, folder.path())) {
        std::printf("%6d bit/s: cannot write the settings\n", rate.bitsPerSecond);
        return false;
    }
    q8::QuietView view;
    q8::UpdaterCore core(environment, view);
    core.LoadSettings();
    core.SetFastTransfer(fast, kFastestCode);
    core.SetOkToScan(false);
    core.SetRefreshTimerEnabled(false);  // the ticks are run here
    core.ScanForDevice();
    if (!core.IsConnected() || core.Address() != kAddress) {
        std::printf("%6d bit/s: the updater did not connect\n", rate.bitsPerSecond);
        return false;
    }

    const long peakBefore = PeakKiB();
    const std::chrono::nanoseconds repliesBefore = sim.repliesWireTime();
    sim.clearReceived();
    const auto start = std::chrono::steady_clock::now();
    core.cmdUpdateFirmware_Click();
    core.RefreshTimer_Timer();  // the first half
    for (int tick = 0; tick < 50 && core.State().PendingRestoreAfterUpdate; ++tick) {
        core.RefreshTimer_Timer();  // the second half, once the device answers
    }
    const Seconds took = std::chrono::steady_clock::now() - start;
    const double requests = RequestsWireSeconds(sim.receivedFrames());
    const double replies = Seconds(sim.repliesWireTime() - repliesBefore).count();
    const double waits = FixedWaitSeconds(rate, fast);
    seconds = took.count();
    q8bench::modelUart({});

    const q8sim::DeviceConfig after = sim.device(0);
    const q8::ActivityLog& log = core.Log();
    bool completed = false;
    for (int i = 0; i < log.LineCount(); ++i) {
        completed = completed || log.LineAt(i).description == "Update completed successfully.";
    }
    const bool restored = completed && after.address == kAddress && after.protocol == kModbus &&
                          after.baudCode == rate.baudCode && after.parity == kEven &&
                          after.serialNumber == before.serialNumber &&
                          after.factory.calibrationTables == before.factory.calibrationTables;

    const double floor = requests + replies + waits;
    const double over = took.count() / floor - 1.0;
    const bool met = restored && over <= kGoal;
    goalMet = goalMet && met;
    std::printf(
        "%6d bit/s%s: %.3f s, floor %.3f s (requests %.3f s + replies %.3f s on the wire, fixed "
        "waits %.3f s), %+.2f %% (goal within %.0f %%: %s), %s; peak memory %ld KiB before the "
        "update, %ld KiB after\n",
        rate.bitsPerSecond, fast ? " --fast" : "", took.count(), floor, requests, replies, waits,
        over * 100.0, kGoal * 100.0, met ? "met" : "missed",
        restored ? "device restored" : "device NOT restored", peakBefore, PeakKiB());
    if (!restored) {
        for (int i = 0; i < log.LineCount(); ++i) {
            std::printf("    %s\n", qPrintable(log.LineAt(i).description));
        }
    }
    std::fflush(stdout);
    return restored;
}

int Usage() {
    std::fputs("usage: updater_update_bench [--rate 115200|19200|9600|all] [--fast]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string rate = "all";
    bool fast = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rate" && i + 1 < argc) {
            rate = argv[++i];
        } else if (arg == "--fast") {
            fast = true;
        } else {
            return Usage();
        }
    }
    bool allOk = true;
    bool goalMet = true;
    bool ranAny = false;
    double reference = 0;  // the 115200 device, without the fast transfer
    for (const Rate& r : kRates) {
        // Without --fast the 19200 device is left out, as before.
        if (rate == "all" && !fast && r.baudCode == 3) continue;
        if (rate != "all" && rate != std::to_string(r.bitsPerSecond)) continue;
        ranAny = true;
        const bool fastHere = fast && r.baudCode != kFastestCode;
        double seconds = 0;
        allOk = RunAt(r, fastHere, goalMet, seconds) && allOk;
        if (r.baudCode == kFastestCode) reference = seconds;
        if (fastHere && reference > 0) {
            const double ratio = seconds / reference;
            const bool met = ratio <= kFastGoal;
            goalMet = goalMet && met;
            std::printf("%6d bit/s --fast against 115200: %.2f x (goal within %.1f x: %s)\n",
                        r.bitsPerSecond, ratio, kFastGoal, met ? "met" : "missed");
        }
    }
    if (!ranAny) return Usage();
    if (!allOk) return 1;
    return goalMet ? 0 : 3;
}
