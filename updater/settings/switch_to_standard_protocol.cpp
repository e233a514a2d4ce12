// Switching the device and the link to the Standard protocol, and to no parity with it.
#include "core/fault_report.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

constexpr std::int32_t kStandardCode = 0;
constexpr std::int32_t kParityNone = 0;
constexpr int kStandardFramingSettleMs = 200;
constexpr int kStandardParitySettleMs = 500;

}  // namespace

void UpdaterCore::SwitchToStandardProtocol() {
    // A fault ends the operation with its log line; the status display is not refreshed.
    RunReportingFaults(
        log_, QStringLiteral("Error changing to standard communication mode: "), [&] {
            Q8StatusCode status =
                library_.Q8_SetProtocol(state_.comport, state_.Address, kStandardCode);
            Wait(kStandardFramingSettleMs);
            if (status != 0) {
                LogActivity(QStringLiteral("Failed to change from modbus to standard protocol."));
                ShowFramingMarks(false, true);
                ShowPortStatus();
                return;
            }
            LogActivity(QStringLiteral("Changed from modbus to standard protocol."));
            state_.ActiveProtocol = kStandardCode;

            status = library_.Q8_SetParity(state_.comport, state_.Address, kParityNone);
            Wait(kStandardParitySettleMs);
            if (status == 0) {
                LogActivity(QStringLiteral("Changed to parity to none."));
                state_.Parity = kParityNone;
            } else {
                LogActivity(QStringLiteral("Failed to change to no parity."));
            }
            ShowFramingMarks(true, false);
            ShowPortStatus();
        });
}

}  // namespace q8
