// Writing the configuration snapshot back after an update. Not offered yet: the operation says
// so in the activity log and reports failure.
#include "core/not_available.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::RestoreDeviceConfig(bool& ok) {
    ok = false;
    LogActivity(NotAvailable(QStringLiteral("RestoreDeviceConfig")));
}

}  // namespace q8
