// The main window's own state: the port chosen, the scan options, the flags through which commands
// hand work to the refresh timer, the menu marks and the address list. The device and the link to
// it are the connection's (UpdaterCore holds one).
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "core/stored_settings.h"

namespace q8 {

struct AppState {
    // The port chosen (read from the settings store at start-up; a connection step that finds
    // the device on a port takes that port).
    std::uint8_t comport = 1;  // 1..254 one port; 0 or 255 scan every port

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

    // The image of the next update ("DEFAULT" for the built-in one); the update's own values
    // are the update procedure's.
    QString FirmwareFileName = QStringLiteral("DEFAULT");

    // The fast transfer (opt-in, Settings menu and q8ctl update --fast): the update moves device
    // and link to the fastest rate the line carries, from FastestTransferBaudCode down, for its
    // long steps.
    bool FastTransfer = false;
    std::int32_t FastestTransferBaudCode = 0;

    // The window's device panel (View menu): open or not, and the minutes its trend shows. While
    // it is open, the device's details it shows beyond the identity and configuration are read
    // once on each connection and after each change (PendingDeviceDetails).
    bool DevicePanel = false;
    std::int32_t TrendMinutes = 5;
    bool PendingDeviceDetails = false;
    bool PendingRestoreOffer = false;  // the panel's restore button

    // Requests for the refresh timer.
    bool PendingModbusSwitch = false;
    bool PendingStandardSwitch = false;
    bool PendingAddressChange = false;
    bool PendingFirmwareUpdate = false;
    bool PendingRestoreAfterUpdate = false;

    std::uint8_t NewAddress = 0;  // address chosen by the operator, applied by the timer
    bool CtrlKeyDown = false;
    // Whether the identity labels show a product (not "-"): a connection step clears them
    // first then.
    bool ProductShown = true;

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
