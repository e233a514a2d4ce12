// The port state shown in the status bar and the two port labels.
#include "core/code_texts.h"
#include "core/updater_core.h"

namespace q8 {

// Only the status panel depends on the connection: when connected it lists the port and its line
// settings, otherwise port 5 reads "COM5 closed."
void UpdaterCore::ShowPortStatus() {
    const QString port = QStringLiteral("COM%1").arg(static_cast<int>(state_.comport));
    const QString protocol = ProtocolText(static_cast<std::int16_t>(state_.ActiveProtocol));
    if (state_.IsConnected) {
        Show(ValueLabel::StatusPanel2, QStringLiteral("Opened ") + port + QStringLiteral(", ") +
                                           BaudRateMenuCaption(state_.BaudRateCode) +
                                           QStringLiteral(", ") + ParityText(state_.Parity) +
                                           QStringLiteral(", 8, 1, ") + protocol +
                                           QStringLiteral("."));
    } else {
        Show(ValueLabel::StatusPanel2, port + QStringLiteral(" closed."));
    }
    // Written in both states, so the labels show the stored port and protocol even while nothing
    // is connected.
    Show(ValueLabel::COMPort, port);
    Show(ValueLabel::CommunicationsMode, protocol);
}

}  // namespace q8
