// Changing the baud rate of the device and the link, at once from the Baud Rate menu.
#include "core/code_texts.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::ChangeBaudRate(std::int32_t code) {
    const bool done =
        RunRecordedLinkChange(LinkStep::Change::BaudRate, QStringLiteral("baud"),
                              BaudRateCaption(code), [&](const LinkStepSink& sink) {
                                  // A code without a menu entry changes nothing (the lookup throws
                                  // before anything moves).
                                  (void)BaudRateMenuCaption(code);
                                  connection_.ChangeBaudRate(static_cast<BaudRate>(code), sink);
                              });
    // The mark never shows a rate the link does not run at.
    if (!done) ShowBaudRateMark(Code(connection_.Link().baudRate));
}

void UpdaterCore::mnuSettingsBaudRateSelect_Click(std::int32_t index) {
    ChangeBaudRate(index);
    ShowPortStatus();
}

}  // namespace q8
