// Switching the device and the link to the Standard protocol, and to no parity with it.
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/q8_device.h"

namespace q8 {

namespace {

constexpr int kStandardFramingSettleMs = 200;
constexpr int kStandardParitySettleMs = 500;

}  // namespace

void UpdaterCore::SwitchToStandardProtocol() {
    // A fault ends the operation with its log line; the status display is not refreshed.
    RunReportingFaults(
        log_, QStringLiteral("Error changing to standard communication mode: "), [&] {
            Q8Device device(library_, state_.comport, state_.Address);
            Q8StatusCode status = device.SetProtocol(Code(Framing::Standard)).status;
            Wait(kStandardFramingSettleMs);
            if (status != 0) {
                LogActivity(QStringLiteral("Failed to change from modbus to standard protocol."));
                ShowFramingMarks(false, true);
                ShowPortStatus();
                return;
            }
            LogActivity(QStringLiteral("Changed from modbus to standard protocol."));
            state_.ActiveProtocol = Code(Framing::Standard);

            status = device.SetParity(Code(Parity::None)).status;
            Wait(kStandardParitySettleMs);
            if (status == 0) {
                LogActivity(QStringLiteral("Changed to parity to none."));
                state_.Parity = Code(Parity::None);
            } else {
                LogActivity(QStringLiteral("Failed to change to no parity."));
            }
            ShowFramingMarks(true, false);
            ShowPortStatus();
        });
}

}  // namespace q8
