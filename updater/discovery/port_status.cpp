// The port state shown in the status bar and the two port labels.
#include <QAction>
#include <QLabel>
#include <stdexcept>
#include <string>

#include "core/code_texts.h"
#include "settings/main_window.h"

namespace q8 {

QString frmFirmwareUpdater::BaudRateMenuCaption(std::int32_t code) const {
    if (code < 0 || code >= static_cast<std::int32_t>(ui_.mnuSettingsBaudRateSelect.size())) {
        throw std::out_of_range("there is no baud-rate menu entry " + std::to_string(code));
    }
    return ui_.mnuSettingsBaudRateSelect[static_cast<std::size_t>(code)]->text();
}

void frmFirmwareUpdater::ShowPortStatus() {
    const QString port = QStringLiteral("COM%1").arg(static_cast<int>(state_.comport));
    const QString protocol = ProtocolText(static_cast<std::int16_t>(state_.ActiveProtocol));
    if (state_.IsConnected) {
        ui_.statusPanel2->setText(QStringLiteral("Opened ") + port + QStringLiteral(", ") +
                                  BaudRateMenuCaption(state_.BaudRateCode) + QStringLiteral(", ") +
                                  ParityText(state_.Parity) + QStringLiteral(", 8, 1, ") +
                                  protocol + QStringLiteral("."));
    } else {
        ui_.statusPanel2->setText(port + QStringLiteral(" closed."));
    }
    ui_.lblCOMPort->setText(port);
    ui_.lblCommunicationsMode->setText(protocol);
}

}  // namespace q8
