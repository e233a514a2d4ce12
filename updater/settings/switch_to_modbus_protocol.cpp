// Switching the device and the link to the Modbus protocol: the framing, then even parity (which
// goes with Modbus), then the baud rate when another one is asked for.
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/q8_device.h"

namespace q8 {

namespace {

constexpr int kModbusFramingSettleMs = 200;
constexpr int kModbusParitySettleMs = 200;
constexpr int kBaudRateSettleMs = 500;

}  // namespace

void UpdaterCore::SwitchToModbusProtocol(std::int32_t baudCode) {
    RunReportingFaults(log_, QStringLiteral("Error changing to modbus communication mode: "), [&] {
        Q8Device device(library_, state_.comport, state_.Address);
        Q8StatusCode status = device.SetProtocol(Code(Framing::Modbus)).status;
        Wait(kModbusFramingSettleMs);
        if (status != 0) {
            LogActivity(QStringLiteral("Failed to change from standard to modbus protocol."));
            ShowFramingMarks(true, false);
        } else {
            LogActivity(QStringLiteral("Changed from standard to modbus protocol."));
            state_.ActiveProtocol = Code(Framing::Modbus);
            status = device.SetParity(Code(Parity::Even)).status;
            Wait(kModbusParitySettleMs);
            if (status == 0) {
                ShowFramingMarks(false, true);
                LogActivity(QStringLiteral("Changed to even parity."));
                state_.Parity = Code(Parity::Even);
            } else {
                // The framing stays Modbus; the marks show the Standard item.
                LogActivity(QStringLiteral("Failed to change to even parity."));
                ShowFramingMarks(true, false);
            }
        }

        // From the menu the timer passes the current rate: the menu command never changes it.
        if (baudCode != state_.BaudRateCode) {
            // The port is re-opened at the new rate in the framing and parity the device now
            // has (Modbus and even parity unless one of the steps above was refused).
            status = device.SetBaudRate(baudCode).status;
            if (status == 0) {
                status = device.OpenLink(state_.ActiveProtocol, baudCode, state_.Parity).status;
            }
            if (status == 0) {
                state_.BaudRateCode = baudCode;
                LogActivity(QStringLiteral("Changed baud rate to ") +
                            BaudRateMenuCaption(state_.BaudRateCode) + QStringLiteral("."));
                ShowBaudRateMark(state_.BaudRateCode);
                Wait(kBaudRateSettleMs);
            } else {
                LogActivity(QStringLiteral("Failed to change baud rate to ") +
                            BaudRateCaption(baudCode) + QStringLiteral("."));
            }
        }

        FillAddressList();
        ShowPortStatus();
    });
}

}  // namespace q8
