// The first half of a firmware update. Not offered yet: the operation says so in the activity
// log and changes nothing.
#include "core/not_available.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::PerformFirmwareUpdate() {
    LogActivity(NotAvailable(QStringLiteral("PerformFirmwareUpdate")));
}

}  // namespace q8
