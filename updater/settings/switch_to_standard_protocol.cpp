// Switching the device and the link to the Standard protocol, and to no parity with it.
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/link_step_report.h"

namespace q8 {

void UpdaterCore::SwitchToStandardProtocol() {
    // A fault ends the operation with its log line; the status display is not refreshed.
    RunReportingFaults(log_, LinkChangeFaultPrefix(LinkStep::Change::ToStandard), [&] {
        connection_.SwitchToStandard([this](const LinkStep& step) { ReportStep(step); });
    });
}

}  // namespace q8
