// Changing the parity of the device and the link (after an update, back to the saved parity).
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/q8_device.h"

namespace q8 {

namespace {

constexpr int kParitySettleMs = 200;

}  // namespace

void UpdaterCore::ChangeParity(std::int32_t code) {
    RunReportingFaults(log_, QStringLiteral("Error changing parity: "), [&] {
        // Once a parity command failed, no further one is sent.
        if (state_.LastParityStatus != 0) {
            ShowPortStatus();
            return;
        }
        // On success the library has re-opened the host port with the new parity.
        const Q8StatusCode status =
            Q8Device(library_, state_.comport, state_.Address).SetParity(code).status;
        state_.LastParityStatus = status;
        Wait(kParitySettleMs);
        if (status == 0) {
            LogActivity(QStringLiteral("Changed to ") + ParityText(code) +
                        QStringLiteral(" parity."));
            state_.Parity = code;
        } else {
            LogActivity(QStringLiteral("Failed to change to ") + ParityText(code) +
                        QStringLiteral(" parity."));
        }
        ShowPortStatus();
    });
}

}  // namespace q8
