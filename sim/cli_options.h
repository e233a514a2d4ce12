// The q8sim command line: options, device and fault lists, and the help text.
#ifndef Q8SIM_CLI_OPTIONS_H
#define Q8SIM_CLI_OPTIONS_H

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/simulator.h"

namespace q8sim {

struct DeviceFault {
    std::size_t device = 0;
    Fault fault;
    std::size_t atRequest = 0;  // at=N: strikes the line's N-th request only (0: not so tied)
};

struct CommandLine {
    SimulatorOptions options;  // portDir filled in (default folder when not given)
    std::vector<DeviceConfig> devices;
    std::vector<DeviceFault> faults;
    std::filesystem::path stateFile;   // --state: devices kept between runs (empty: none)
    std::filesystem::path requestLog;  // --request-log: the requests taken, written at exit
    bool help = false;
    bool version = false;
};

// The arguments after the program name. Throws std::invalid_argument naming what is wrong.
CommandLine parseCommandLine(std::span<const std::string> args);
// "address=17,protocol=modbus,baud=3,parity=2,serial=4711,type=4,version=1.12"
DeviceConfig parseDeviceList(std::string_view text);
// "device=0,kind=no-reply,command=0x80,times=1" or "kind=wrong-check,at=57"
DeviceFault parseFaultList(std::string_view text);
std::string usageText();

// One line per request the line took: "<index> address=<a> command=0x<cc> read|write", with
// " struck" when a fault given with at= touched it.
std::string formatRequestLog(std::span<const TakenRequest> requests);

}  // namespace q8sim

#endif
