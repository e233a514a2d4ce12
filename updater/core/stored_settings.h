// The values the settings file holds: the link settings of the device, the scan options, the
// folder offered for the activity log and the fast-transfer option. Each field starts as what a
// first start uses.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace q8 {

inline constexpr int kScanOptionCount = 5;  // index range 0..4 of the scan option arrays

struct StoredSettings {
    // Link settings.
    std::uint8_t comport = 1;  // 1..254 one port; 0 or 255 scan every port
    std::uint8_t Address = 127;
    std::int32_t BaudRateCode = 0;
    std::int32_t ActiveProtocol = 0;  // 0 Standard, 1 Modbus
    std::int32_t Parity = 0;

    // Scan options.
    bool AutoScan = true;
    bool ScanAllAddress = false;
    std::array<bool, kScanOptionCount> ScanProtocol{true, true, false, false, false};
    std::array<bool, kScanOptionCount> ScanBaudRate{true, true, true, true, true};
    std::array<bool, kScanOptionCount> ScanParity{true, false, true, false, false};

    QString LogPath;  // folder offered when the activity log is saved

    bool FastTransfer = false;

    // The window's device panel: open or not, and the minutes its trend shows.
    bool DevicePanel = false;
    std::int32_t TrendMinutes = 5;
};

inline constexpr std::int32_t kFewestTrendMinutes = 1;
inline constexpr std::int32_t kMostTrendMinutes = 60;

}  // namespace q8
