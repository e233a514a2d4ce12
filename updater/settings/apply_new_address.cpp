// Giving the device the address the operator chose (NewAddress). Not offered yet: the operation
// says so in the activity log and changes nothing.
#include "core/not_available.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::ApplyNewAddress() {
    LogActivity(NotAvailable(
        QStringLiteral("ApplyNewAddress(%1)").arg(static_cast<int>(state_.NewAddress))));
}

}  // namespace q8
