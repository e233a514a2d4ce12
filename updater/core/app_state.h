// The main window's state record: the link settings of the device, the scan options, the flags
// through which commands hand work to the refresh timer, and the values of an update.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "core/stored_settings.h"

namespace q8 {

struct AppState {
    // Link settings (read from the settings store at start-up).
    std::uint8_t comport = 1;  // 1..254 one port; 0 or 255 scan every port
    std::uint8_t Address = 127;
    std::int32_t BaudRateCode = 0;
    std::int32_t ActiveProtocol = 0;  // 0 Standard, 1 Modbus
    std::int32_t Parity = 0;

    bool IsConnected = false;
    bool OkToScan = false;        // rescan request for the refresh timer
    bool Paused = false;          // while true the refresh timer does nothing
    bool ScanInProgress = false;  // a connection step is doing its work

    // Scan options.
    bool AutoScan = true;
    bool ScanAllAddress = false;
    bool ScanSpecificAddress = true;
    std::array<bool, kScanOptionCount> ScanProtocol{true, true, false, false, false};
    std::array<bool, kScanOptionCount> ScanBaudRate{true, true, true, true, true};
    std::array<bool, kScanOptionCount> ScanParity{true, false, true, false, false};

    QString LogPath;  // folder offered when the activity log is saved

    std::uint8_t DeviceType = 0;
    std::int32_t SerialNumber = 0;

    // The configuration snapshot of the connected device (refreshed by ReadDeviceConfig).
    std::int32_t AngleOutputRange = 0;
    std::array<double, 3> AngleOffsets{};
    std::int16_t Damping = 0;
    std::array<std::uint8_t, 3> Directions{};
    // Whether the last ReadDeviceConfig read the identity and the whole configuration: only then
    // may an update back them up and erase the flash.
    bool ConfigurationRead = false;

    // The image of the next update ("DEFAULT" for the built-in one); the update's own values
    // are the update procedure's.
    QString FirmwareFileName = QStringLiteral("DEFAULT");

    // The fast transfer (opt-in, Settings menu and q8ctl update --fast): the update moves device
    // and link to the fastest rate the line carries, from FastestTransferBaudCode down, for its
    // long steps.
    bool FastTransfer = false;
    std::int32_t FastestTransferBaudCode = 0;

    // Requests for the refresh timer.
    bool PendingModbusSwitch = false;
    bool PendingStandardSwitch = false;
    bool PendingAddressChange = false;
    bool PendingFirmwareUpdate = false;
    bool PendingRestoreAfterUpdate = false;

    std::uint8_t NewAddress = 0;  // address chosen by the operator, applied by the timer
    // Result of the last parity command of ChangeParity; once it failed, ChangeParity sends no
    // more (until the program ends).
    std::int32_t LastParityStatus = 0;
    bool CtrlKeyDown = false;

    // Check marks of the framing and baud-rate menu entries. The roll call reads the framing
    // from the Standard entry's mark, so the marks are state the window only shows. As
    // designed: Modbus marked, Standard and the baud rates not.
    bool ModbusModeChecked = true;
    bool StandardModeChecked = false;
    std::array<bool, kScanOptionCount> BaudRateChecked{};

    // The address list: its entries ("1".."100", "127", "Scan" once filled) and its text.
    QStringList AddressListEntries;
    QString AddressListText;
};

// True when i is a valid index of the scan option arrays.
constexpr bool IsScanOptionIndex(std::int32_t i) {
    return i >= 0 && i < kScanOptionCount;
}

}  // namespace q8
