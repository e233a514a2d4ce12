// Switching the device and the link to the Standard protocol, and to no parity with it.
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::SwitchToStandardProtocol() {
    // A fault ends the operation with its log line; the status display is not refreshed.
    RunRecordedLinkChange(LinkStep::Change::ToStandard, QStringLiteral("protocol"),
                          QStringLiteral("standard"),
                          [&](const LinkStepSink& sink) { connection_.SwitchToStandard(sink); });
}

}  // namespace q8
