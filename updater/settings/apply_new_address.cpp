// Giving the connected device the address the operator chose (NewAddress), and the Set
// Address prompt that chooses it.
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/address_input.h"
#include "device/q8_device.h"
#include "settings/address_prompt.h"

namespace q8 {

namespace {

constexpr int kAddressAttempts = 2;  // the device may miss the first command

bool EntryIsAddress(const QString& entry, std::uint8_t address) {
    bool ok = false;
    const int value = entry.trimmed().toInt(&ok, 10);
    return ok && value == address;
}

}  // namespace

void UpdaterCore::ApplyNewAddress() {
    const bool done = RunReportingFaults(log_, QStringLiteral("Failed to Set New Address: "), [&] {
        if (!state_.IsConnected) {
            state_.Address = state_.NewAddress;
            return;
        }
        Q8StatusCode status = 0;
        Q8Device device(library_, state_.comport, state_.Address);
        for (int attempt = 0; attempt < kAddressAttempts; ++attempt) {
            status = device
                         .WriteAddress(state_.DeviceType,
                                       static_cast<std::uint32_t>(state_.SerialNumber),
                                       state_.NewAddress)
                         .status;
            if (status == 0) break;
        }
        if (status != 0) {
            LogActivity(QStringLiteral("Failed to restore device's address: ") +
                        StatusText(status));
            return;
        }
        LogActivity(QStringLiteral("Changed address from %1 to %2.")
                        .arg(static_cast<int>(state_.Address))
                        .arg(static_cast<int>(state_.NewAddress)));
        state_.Address = state_.NewAddress;

        // Choosing the new address in the list takes it and asks for a connection test.
        const QStringList& entries = state_.AddressListEntries;
        for (int i = 0; i < entries.size(); ++i) {
            if (EntryIsAddress(entries.at(i), state_.NewAddress)) {
                SelectAddressEntry(i);
                break;
            }
        }
    });
    // The device may have taken the address: look for it again.
    if (!done) state_.IsConnected = false;
}

void UpdaterCore::mnuSettingsSetAddress_Click() {
    const AddressPromptText text = AddressPromptTextFor(state_.ActiveProtocol);
    const std::optional<QString> answer =
        view_.InputText(text.title, text.prompt, QString::number(state_.Address));
    // A cancelled prompt reads like an empty answer: refused, silently.
    const std::optional<std::uint8_t> entry =
        ReadNewAddress(answer.value_or(QString()), state_.ActiveProtocol);
    if (!entry) return;
    RequestNewAddress(*entry);
}

void UpdaterCore::RequestNewAddress(std::uint8_t address) {
    state_.NewAddress = address;
    state_.PendingAddressChange = true;
}

}  // namespace q8
