// Changing the baud rate of the device and the link, at once from the Baud Rate menu.
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/q8_device.h"

namespace q8 {

namespace {}  // namespace

void UpdaterCore::ChangeBaudRate(std::int32_t code) {
    const bool done = RunReportingFaults(log_, QStringLiteral("Error changing baud rate: "), [&] {
        // A code without a menu entry changes nothing (the lookup throws before anything moves).
        const QString caption = BaudRateMenuCaption(code);
        ShowBaudRateMark(code);
        if (!state_.IsConnected) {
            state_.BaudRateCode = code;
            ShowPortStatus();
            return;
        }
        // On success the library has moved the host port to the new rate and let it settle,
        // always without parity: a device with parity keeps it, so the port is re-opened with it.
        Q8Device device(library_, state_.comport, state_.Address);
        Q8StatusCode status = device.SetBaudRate(code).status;
        if (status == 0 && state_.Parity != Code(Parity::None)) {
            status = device.OpenLink(state_.ActiveProtocol, code, state_.Parity).status;
        }
        if (status == 0) {
            LogActivity(QStringLiteral("Changed baud rate to ") + caption);
            state_.BaudRateCode = code;
        } else {
            LogActivity(QStringLiteral("Failed to change baud rate to ") + caption);
            ShowBaudRateMark(state_.BaudRateCode);
        }
        ShowPortStatus();
    });
    // The mark never shows a rate the link does not run at.
    if (!done) ShowBaudRateMark(state_.BaudRateCode);
}

void UpdaterCore::mnuSettingsBaudRateSelect_Click(std::int32_t index) {
    ChangeBaudRate(index);
    ShowPortStatus();
}

}  // namespace q8
