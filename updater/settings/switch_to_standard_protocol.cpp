// Switching the device and the link to the Standard protocol. Not offered yet: the operation
// says so in the activity log and changes nothing.
#include "core/not_available.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::SwitchToStandardProtocol() {
    LogActivity(NotAvailable(QStringLiteral("SwitchToStandardProtocol")));
}

}  // namespace q8
