// Switching the device and the link to the Modbus protocol. Not offered yet: the operation
// says so in the activity log and changes nothing.
#include "core/not_available.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::SwitchToModbusProtocol(std::int32_t baudCode) {
    LogActivity(NotAvailable(QStringLiteral("SwitchToModbusProtocol(%1)").arg(baudCode)));
}

}  // namespace q8
