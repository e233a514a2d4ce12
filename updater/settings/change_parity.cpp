// Changing the parity of the device and the link (after an update, back to the saved parity).
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/link_step_report.h"

namespace q8 {

void UpdaterCore::ChangeParity(std::int32_t code) {
    // Once a parity command failed, no further one is sent (the connection keeps to that).
    RunReportingFaults(log_, LinkChangeFaultPrefix(LinkStep::Change::Parity), [&] {
        connection_.ChangeParity(static_cast<Parity>(code),
                                 [this](const LinkStep& step) { ReportStep(step); });
    });
}

}  // namespace q8
