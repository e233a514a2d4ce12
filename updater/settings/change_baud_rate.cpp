// Changing the baud rate of the device and the link. Not offered yet: the operation says so in
// the activity log and changes nothing.
#include "core/not_available.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::ChangeBaudRate(std::int32_t code) {
    LogActivity(NotAvailable(QStringLiteral("ChangeBaudRate(%1)").arg(code)));
}

}  // namespace q8
