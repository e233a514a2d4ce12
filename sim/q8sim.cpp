// q8sim: serve simulated Q8 devices on a published pseudo-terminal until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "build_version.h"
#include "sim/cli_options.h"
#include "sim/device_state_file.h"
#include "sim/simulator.h"

namespace {

// Runs a simulator from the command line: options are parsed, the port name is checked for another
// running simulator, stop signals are blocked, and only then is the Simulator built and given its
// faults. The main thread afterwards does nothing but wait for a signal, saving device settings
// meanwhile if a state file was given. The ready line goes to standard output, the running
// commentary to standard error. Exit status is 2 for bad arguments or a port in use, 1 for a
// failure while starting, running or saving, and 0 otherwise.
const char* protocolName(int protocol) {
    return protocol == 0 ? "standard" : "modbus";
}

void describe(const q8sim::Simulator& sim) {
    for (std::size_t i = 0; i < sim.deviceCount(); ++i) {
        const q8sim::DeviceConfig d = sim.device(i);
        std::cerr << "q8sim: device " << i << ": address " << int{d.address} << ", "
                  << protocolName(d.protocol) << ", baud code " << d.baudCode << ", parity "
                  << d.parity << ", serial " << d.serialNumber << ", type " << int{d.deviceType}
                  << ", version \"" << d.version << "\"\n";
    }
}

std::vector<q8sim::DeviceConfig> snapshot(const q8sim::Simulator& sim) {
    std::vector<q8sim::DeviceConfig> devices;
    for (std::size_t i = 0; i < sim.deviceCount(); ++i) devices.push_back(sim.device(i));
    return devices;
}

// The state as far as a change of it is worth a save: live measured values left out.
std::string settingsOf(std::vector<q8sim::DeviceConfig> devices) {
    // The list is a copy, so blanking the measured values here leaves the caller's snapshot whole,
    // and that snapshot is what gets written to the file.
    for (q8sim::DeviceConfig& d : devices) {
        d.angles = {};
        d.temperature = 0;
        d.accelerations = {};
    }
    return q8sim::formatDeviceState(devices);
}

// Turns an exception into a message and false, so that a failed save during the run does not end
// the serving.
bool save(const std::filesystem::path& file, const std::vector<q8sim::DeviceConfig>& devices) {
    try {
        q8sim::saveDeviceState(file, devices);
        return true;
    } catch (const std::exception& error) {
        std::cerr << "q8sim: " << error.what() << '\n';
        return false;
    }
}

// Waits for a stop signal. With a state file, looks at the devices once a second meanwhile and
// saves them when their settings changed, and saves them once more at the end.
int waitForStop(const q8sim::Simulator& sim, const sigset_t& stopSignals,
                const std::filesystem::path& stateFile, bool& saved) {
    int signalNumber = 0;
    if (stateFile.empty()) {
        // sigwait needs the signals to be blocked already, which main does before calling. Without
        // a state file, saved keeps the value the caller gave it.
        sigwait(&stopSignals, &signalNumber);
        return signalNumber;
    }
    std::vector<q8sim::DeviceConfig> devices = snapshot(sim);
    saved = save(stateFile, devices);
    std::string settings = settingsOf(devices);
    for (;;) {
        const timespec second{1, 0};
        // Returns -1 when the second runs out or the wait is interrupted; either way the loop just
        // looks at the devices again.
        signalNumber = sigtimedwait(&stopSignals, nullptr, &second);
        if (signalNumber > 0) break;
        devices = snapshot(sim);
        // The remembered settings move on only after a successful save, so a change that could not
        // be written is tried again each second.
        if (std::string now = settingsOf(devices); now != settings && save(stateFile, devices)) {
            settings = std::move(now);
        }
    }
    // This result replaces that of the first save: the exit status depends on whether the final
    // state reached the file.
    saved = save(stateFile, snapshot(sim));
    return signalNumber;
}

bool writeRequestLog(const std::filesystem::path& file, const q8sim::Simulator& sim) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << q8sim::formatRequestLog(sim.takenRequests());
    // Flushing first brings out errors of buffered writes, such as a full disk, before the stream
    // is tested.
    out.flush();
    if (!out) std::cerr << "q8sim: cannot write " << file.string() << '\n';
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    q8sim::CommandLine commandLine;
    try {
        commandLine = q8sim::parseCommandLine(args);
    } catch (const std::exception& error) {
        std::cerr << "q8sim: " << error.what() << "\nTry 'q8sim --help'.\n";
        return 2;
    }
    if (commandLine.help) {
        std::cout << q8sim::usageText();
        return 0;
    }
    if (commandLine.version) {
        std::cout << q8::build_version::ProgramLine("q8sim") << '\n';
        return 0;
    }
    // A COM link whose pty is still there belongs to a simulator that runs; a stale one (its
    // simulator gone, the pty with it) is replaced.
    const std::filesystem::path link =
        commandLine.options.portDir / ("COM" + std::to_string(commandLine.options.portNumber));
    std::error_code ignored;
    // is_symlink looks at the link itself, exists follows it: a link whose pty has gone passes the
    // first test, fails the second and does not stop the start.
    if (std::filesystem::is_symlink(link, ignored) && std::filesystem::exists(link, ignored)) {
        const auto target = std::filesystem::read_symlink(link, ignored);
        if (target.string().rfind("/dev/pts/", 0) == 0) {
            std::cerr << "q8sim: " << link.string() << " is served by another running simulator ("
                      << target.string() << "); choose another --port or --port-dir\n";
            return 2;
        }
    }

    // Block the stop signals before the serving thread exists, then wait for one here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Threads inherit the mask of the thread that creates them, so this must come before the
    // Simulator is built. A thread with SIGTERM unblocked could take it with its default action
    // and end the process without the final save.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    bool saved = true;
    try {
        if (!commandLine.stateFile.empty()) {
            // A loaded state replaces the devices of the command line entirely; without one they
            // stand as given.
            if (auto kept = q8sim::loadDeviceState(commandLine.stateFile)) {
                commandLine.devices = std::move(*kept);
                std::cerr << "q8sim: devices from " << commandLine.stateFile.string() << '\n';
                for (const q8sim::DeviceFault& f : commandLine.faults) {
                    // Fault indices must fit the list just loaded: with two devices in the file,
                    // device=2 is refused, as the indices are 0 and 1. Faults tied to a request
                    // number use no device index and are passed over.
                    if (f.atRequest == 0 && f.device >= commandLine.devices.size()) {
                        throw std::invalid_argument("--fault device=" + std::to_string(f.device) +
                                                    ": the state file has only " +
                                                    std::to_string(commandLine.devices.size()) +
                                                    " devices");
                    }
                }
            }
        }
        q8sim::Simulator sim(commandLine.options, commandLine.devices);
        for (const q8sim::DeviceFault& f : commandLine.faults) {
            // Requests are numbered from 1, which leaves 0 free to mean a fault set on a device
            // directly.
            if (f.atRequest != 0) {
                sim.injectFaultAt(f.atRequest, f.fault);
            } else {
                sim.injectFault(f.device, f.fault);
            }
        }
        describe(sim);
        // Printed after the faults are in place, and flushed by endl so that a program reading
        // through a pipe sees it at once.
        std::cout << "q8sim: ready COM" << commandLine.options.portNumber << ' '
                  << sim.slavePath().string() << std::endl;
        const int signalNumber = waitForStop(sim, stopSignals, commandLine.stateFile, saved);
        if (const std::string hostile = sim.hostileSummary(); !hostile.empty())
            std::cerr << "q8sim: " << hostile << '\n';
        std::cerr << "q8sim: stopping (" << strsignal(signalNumber) << "); " << sim.requestsTaken()
                  << " requests taken\n";
        // A failed log can only turn saved to false, so it never hides a failed state save.
        if (!commandLine.requestLog.empty() && !writeRequestLog(commandLine.requestLog, sim)) {
            saved = false;
        }
    } catch (const std::exception& error) {
        std::cerr << "q8sim: " << error.what() << '\n';
        return 1;
    }
    return saved ? 0 : 1;
}
