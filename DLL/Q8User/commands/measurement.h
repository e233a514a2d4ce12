// Measurement and identity commands: angles, temperature, accelerations, identity, address ping.
#pragma once

#include <array>
#include <cstdint>

#include "link/library_state.h"
#include "link/status.h"

namespace q8user::commands {

struct AllAngles {
    std::array<double, 3> angles{};
    double temperature = 0.0;
};

struct AllData {
    std::array<double, 3> angles{};
    double temperature = 0.0;
    std::array<double, 3> accelerations{};
    uint32_t extra = 0;
};

struct DeviceInfo {
    uint32_t serialNumber = 0;
    std::array<uint8_t, 6> version{};
    std::array<uint8_t, 6> productId{};
    uint16_t calibrationStatus = 0;
};

// Where the address ping puts what it finds; entries are filled as replies arrive.
struct PingTargets {
    uint8_t* addresses;
    uint8_t* deviceTypes;
    uint32_t* serialNumbers;
};

// Each fills its result only when the transaction succeeds (status 0).
StatusCode GetAllAngles(link::LibraryState& lib, uint8_t port, uint8_t address, AllAngles& out);
StatusCode GetAngle(link::LibraryState& lib, uint8_t port, uint8_t address, int32_t axis,
                    double& angle);
StatusCode GetAllData(link::LibraryState& lib, uint8_t port, uint8_t address, AllData& out);
StatusCode GetDeviceInfo(link::LibraryState& lib, uint8_t port, uint8_t address, DeviceInfo& out);
// count: in the capacity of the arrays, out the number of entries found (see the ping rules).
StatusCode PingAddress(link::LibraryState& lib, uint8_t port, uint8_t address,
                       const PingTargets& targets, uint8_t& count);

}  // namespace q8user::commands
