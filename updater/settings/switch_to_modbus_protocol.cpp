// Switching the device and the link to the Modbus protocol: the framing, then even parity (which
// goes with Modbus), then the baud rate when another one is asked for.
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::SwitchToModbusProtocol(std::int32_t baudCode) {
    // From the menu the timer passes the current rate: the menu command never changes it.
    RunRecordedLinkChange(LinkStep::Change::ToModbus, QStringLiteral("protocol"),
                          QStringLiteral("modbus"), [&](const LinkStepSink& sink) {
                              connection_.SwitchToModbus(static_cast<BaudRate>(baudCode), sink);
                          });
}

}  // namespace q8
