// The address list cbAddress: its entries, choosing one, and finding one by its text.
#include <optional>

#include "core/updater_core.h"

namespace q8 {

namespace {

constexpr int kLastListedAddress = kLastStandardAddress;
constexpr char kAnyDeviceEntry[] = "Scan";

// A Modbus address the list has no entry for (101 to 247 but 126 and 127): kept as the list's
// text, as if typed, so that a device there is still addressed after the list is filled again
// (a switch to the Modbus protocol refills it in the middle of a backup or an update).
bool IsUnlistedModbusAddress(std::optional<int> address) {
    return address && *address > kLastListedAddress && *address <= kLastModbusAddress &&
           *address != kAnyDeviceAddress && *address != kRestartAddress;
}

std::optional<int> NumberOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

std::int16_t UpdaterCore::FindListBoxItemIndex(const QStringList& entries, const QString& text) {
    const qsizetype found = entries.indexOf(text);  // exact and case-sensitive
    return static_cast<std::int16_t>(found < 0 ? 0 : found);
}

void UpdaterCore::FillAddressList() {
    QString remembered = state_.AddressListText;
    if (remembered.isEmpty()) remembered = QString::number(state_.Address);
    const std::optional<int> wanted = NumberOf(remembered);

    QStringList entries;
    int noted = -1;
    for (int address = 1; address <= kLastListedAddress; ++address) {
        entries << QString::number(address);
        if (noted < 0 && wanted == address) noted = static_cast<int>(entries.size()) - 1;
    }
    entries << QStringLiteral("127");
    if (noted < 0) noted = static_cast<int>(entries.size()) - 1;
    entries << QString::fromLatin1(kAnyDeviceEntry);

    state_.AddressListEntries = entries;
    state_.AddressListText.clear();
    view_.ShowAddressList(entries);
    if (IsUnlistedModbusAddress(wanted)) {
        state_.AddressListText = QString::number(*wanted);
        view_.ShowAddressText(state_.AddressListText);
        cbAddress_Click();
        return;
    }
    SelectAddressEntry(noted);
}

void UpdaterCore::SelectAddressEntry(int index) {
    state_.AddressListText = state_.AddressListEntries.value(index);
    view_.ShowAddressEntry(index);
    // Choosing an entry from the program works like the operator's choice.
    cbAddress_Click();
}

void UpdaterCore::ChooseAddressEntry(int index) {
    // No entry (a typed text confirmed): the click handling takes the text as it is.
    if (index >= 0 && index < state_.AddressListEntries.size()) {
        state_.AddressListText = state_.AddressListEntries.at(index);
    }
    cbAddress_Click();
}

void UpdaterCore::EditAddressText(const QString& text) {
    state_.AddressListText = text;
}

void UpdaterCore::cbAddress_Click() {
    const QString& text = state_.AddressListText;
    if (text == QLatin1String(kAnyDeviceEntry)) {
        state_.Address = 126;
    } else if (const auto number = NumberOf(text); number && *number >= 0 && *number <= 255) {
        state_.Address = static_cast<std::uint8_t>(*number);
    }
    state_.OkToScan = true;
}

void UpdaterCore::cmdScan_Click() {
    state_.OkToScan = true;
}

}  // namespace q8
