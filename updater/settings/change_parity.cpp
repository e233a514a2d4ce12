// Changing the parity of the device and the link (after an update, back to the saved parity).
#include "core/code_texts.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::ChangeParity(std::int32_t code) {
    // Once a parity command failed, no further one is sent (the connection keeps to that).
    RunRecordedLinkChange(LinkStep::Change::Parity, QStringLiteral("parity"), ParityText(code),
                          [&](const LinkStepSink& sink) {
                              connection_.ChangeParity(static_cast<Parity>(code), sink);
                          });
}

}  // namespace q8
