// q8sim: serve simulated Q8 devices on a published pseudo-terminal until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "sim/cli_options.h"
#include "sim/simulator.h"

namespace {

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

    // Block the stop signals before the serving thread exists, then wait for one here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        q8sim::Simulator sim(commandLine.options, commandLine.devices);
        for (const q8sim::DeviceFault& f : commandLine.faults) sim.injectFault(f.device, f.fault);
        describe(sim);
        std::cout << "q8sim: ready COM" << commandLine.options.portNumber << ' '
                  << sim.slavePath().string() << std::endl;
        int signalNumber = 0;
        sigwait(&stopSignals, &signalNumber);
        std::cerr << "q8sim: stopping (" << strsignal(signalNumber) << ")\n";
    } catch (const std::exception& error) {
        std::cerr << "q8sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
