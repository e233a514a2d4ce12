// The port state shown in the status bar and the two port labels.
#include "core/code_texts.h"
#include "core/updater_core.h"

namespace q8 {

// ShowConnectionOutcome calls this last, so without a connection the closed text replaces the "Not
// Connected" text it put in the same panel.
void UpdaterCore::ShowPortStatus() {
    const LinkSettings& link = connection_.Link();
    const QString port = QStringLiteral("COM%1").arg(static_cast<int>(connection_.Port()));
    const QString protocol = ProtocolText(static_cast<std::int16_t>(Code(link.framing)));
    if (connection_.Connected()) {
        // The "8, 1" is fixed text; the rate, parity and protocol come from the link.
        Show(ValueLabel::StatusPanel2, QStringLiteral("Opened ") + port + QStringLiteral(", ") +
                                           BaudRateMenuCaption(Code(link.baudRate)) +
                                           QStringLiteral(", ") + ParityText(Code(link.parity)) +
                                           QStringLiteral(", 8, 1, ") + protocol +
                                           QStringLiteral("."));
    } else {
        Show(ValueLabel::StatusPanel2, port + QStringLiteral(" closed."));
    }
    // Set in both cases, so a closed port still shows its name and the link's protocol.
    Show(ValueLabel::COMPort, port);
    Show(ValueLabel::CommunicationsMode, protocol);
}

}  // namespace q8
