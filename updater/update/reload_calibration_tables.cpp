// Writing the backed-up calibration tables back after an update. Not offered yet: the operation
// says so in the activity log and reports failure.
#include "core/not_available.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::ReloadCalibrationTables(bool& ok) {
    ok = false;
    LogActivity(NotAvailable(QStringLiteral("ReloadCalibrationTables")));
}

}  // namespace q8
