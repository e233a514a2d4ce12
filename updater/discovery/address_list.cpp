// The address list cbAddress: its entries, choosing one, and finding one by its text.
#include <QComboBox>
#include <QSignalBlocker>

#include "settings/main_window.h"

namespace q8 {

namespace {

constexpr int kLastListedAddress = 100;
constexpr char kAnyDeviceEntry[] = "Scan";

std::optional<int> NumberOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

std::int16_t frmFirmwareUpdater::FindListBoxItemIndex(const QComboBox* list,
                                                      const QString& text) const {
    const int found = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return static_cast<std::int16_t>(found < 0 ? 0 : found);
}

void frmFirmwareUpdater::FillAddressList() {
    QComboBox* list = ui_.cbAddress;
    QString remembered = list->currentText();
    if (remembered.isEmpty()) remembered = QString::number(state_.Address);
    const std::optional<int> wanted = NumberOf(remembered);

    int noted = -1;
    {
        const QSignalBlocker quiet(list);
        list->clear();
        for (int address = 1; address <= kLastListedAddress; ++address) {
            list->addItem(QString::number(address));
            if (noted < 0 && wanted == address) noted = list->count() - 1;
        }
        list->addItem(QStringLiteral("127"));
        if (noted < 0) noted = list->count() - 1;
        list->addItem(QString::fromLatin1(kAnyDeviceEntry));
    }
    SelectAddressEntry(noted);
}

void frmFirmwareUpdater::SelectAddressEntry(int index) {
    {
        const QSignalBlocker quiet(ui_.cbAddress);
        ui_.cbAddress->setCurrentIndex(index);
    }
    // Choosing an entry from the program works like the operator's choice.
    cbAddress_Click();
}

void frmFirmwareUpdater::cbAddress_Click() {
    const QString text = ui_.cbAddress->currentText();
    if (text == QLatin1String(kAnyDeviceEntry)) {
        state_.Address = 126;
    } else if (const auto number = NumberOf(text); number && *number >= 0 && *number <= 255) {
        state_.Address = static_cast<std::uint8_t>(*number);
    }
    state_.OkToScan = true;
}

void frmFirmwareUpdater::cmdScan_Click() {
    state_.OkToScan = true;
}

}  // namespace q8
