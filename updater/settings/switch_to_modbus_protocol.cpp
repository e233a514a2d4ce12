// Switching the device and the link to the Modbus protocol: the framing, then even parity (which
// goes with Modbus), then the baud rate when another one is asked for.
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/link_step_report.h"

namespace q8 {

void UpdaterCore::SwitchToModbusProtocol(std::int32_t baudCode) {
    // From the menu the timer passes the current rate: the menu command never changes it.
    RunReportingFaults(log_, LinkChangeFaultPrefix(LinkStep::Change::ToModbus), [&] {
        connection_.SwitchToModbus(static_cast<BaudRate>(baudCode),
                                   [this](const LinkStep& step) { ReportStep(step); });
    });
}

}  // namespace q8
