// What the factory and firmware commands keep in a device: calibration tables and factory
// settings, the flash and its transfer, and the ways a flash update can go wrong.
#ifndef Q8SIM_FACTORY_STATE_H
#define Q8SIM_FACTORY_STATE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace q8sim {

inline constexpr std::size_t kCalibrationTableEntries = 37;
inline constexpr std::size_t kCalibrationTableIndexCount = 3;  // each of the two indices: 0..2
using CalibrationTable = std::array<int16_t, kCalibrationTableEntries>;

// Table (i1, i2) is calibrationTables[i1 * 3 + i2].
constexpr std::size_t calibrationTableSlot(std::size_t index1, std::size_t index2) {
    return index1 * kCalibrationTableIndexCount + index2;
}

struct FactorySettings {
    std::array<CalibrationTable, kCalibrationTableIndexCount * kCalibrationTableIndexCount>
        calibrationTables{};
    std::array<double, 3> factoryOffsets{};
    // The raw readings behind the angles, before any offset or table is applied.
    std::array<double, 6> uncorrected{1.1, -2.6, 44.9, 0.512, -0.256, 0.998};
    uint32_t pwmPeriod = 19980;
    uint32_t pwmPeriodTarget = 20000;
    uint8_t heaterControl1 = 0;
    uint8_t heaterControl2 = 0;
    uint8_t maximumPowerTenths = 25;  // 2.5 W
    uint8_t comType = 0;
    uint8_t boardId = 3;
};

inline constexpr std::size_t kFirmwareImageSize = 32768;

struct FirmwareState {
    bool flashCommandsEnabled = false;
    bool erased = false;            // erased since the last restart: taking image packets
    std::vector<uint8_t> received;  // image bytes taken since the erase, in order
    bool halted = false;            // answers nothing (no firmware to run, or never came back)
};

// Device-side faults of a flash update (packets lost on the line are the link fault NoReply on
// command 0xB0, with `times` the number of packets lost).
struct FirmwareFaults {
    bool eraseRefused = false;      // the erase answers status 7 and changes nothing
    bool programmingFails = false;  // enabling the flash commands answers status 8
    bool wrongSum = false;          // the verification reply carries the image sum plus one
    bool silentAfterReset = false;  // after a reset the device never answers again
};

}  // namespace q8sim

#endif
