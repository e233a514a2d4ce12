// Giving the connected device the address the operator chose (NewAddress), and the Set
// Address prompt that chooses it.
#include "core/updater_core.h"
#include "device/address_input.h"
#include "settings/address_prompt.h"

namespace q8 {

void UpdaterCore::ApplyNewAddress() {
    const std::uint8_t address = state_.NewAddress;
    const bool done = RunRecordedLinkChange(
        LinkStep::Change::Address, QStringLiteral("address"), QString::number(address),
        [&](const LinkStepSink& sink) { connection_.ChangeAddress(address, sink); });
    // The device may have taken the address: look for it again.
    if (!done) connection_.SetConnected(false);
}

void UpdaterCore::mnuSettingsSetAddress_Click() {
    const AddressPromptText text = AddressPromptTextFor(ActiveProtocol());
    const std::optional<QString> answer =
        view_.InputText(text.title, text.prompt, QString::number(connection_.Address()));
    // A cancelled prompt reads like an empty answer: refused, silently.
    const std::optional<std::uint8_t> entry =
        ReadNewAddress(answer.value_or(QString()), ActiveProtocol());
    if (!entry) return;
    RequestNewAddress(*entry);
}

void UpdaterCore::RequestNewAddress(std::uint8_t address) {
    state_.NewAddress = address;
    state_.PendingAddressChange = true;
}

}  // namespace q8
