// The connection step: try the stored link settings, otherwise walk through every combination of
// port, framing, address, baud rate and parity that the scan options allow until a device
// answers; then take the roll call and show the outcome.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <exception>
#include <vector>

#include "core/code_texts.h"
#include "core/operator_prompts.h"
#include "settings/main_window.h"
#include "settings/menu_marks.h"

namespace q8 {

namespace {

constexpr std::uint8_t kAnyDeviceAddress = 126;
constexpr std::uint8_t kModbusFirstAddress = 127;  // where an updated device answers
constexpr int kLastListedAddress = 100;
constexpr int kLastPort = 255;
constexpr int kConnectedInterval = 100;
constexpr int kSearchingInterval = 1000;
constexpr std::int32_t kStandard = 0;
constexpr std::int32_t kModbus = 1;

const QString kNoValue = QStringLiteral("-");

// Standard: the any-device address only. Modbus: 127 and 1 to 100, or the stored address alone
// (an address of 0 is tried as 127).
std::vector<std::uint8_t> AddressesToTry(std::int32_t protocol, bool scanAllAddress,
                                         std::uint8_t address) {
    if (protocol == kStandard) return {kAnyDeviceAddress};
    if (!scanAllAddress) return {address == 0 ? kModbusFirstAddress : address};
    std::vector<std::uint8_t> addresses{kModbusFirstAddress};
    for (int a = 1; a <= kLastListedAddress; ++a) addresses.push_back(static_cast<std::uint8_t>(a));
    return addresses;
}

std::size_t Index(int i) {
    return static_cast<std::size_t>(i);
}

}  // namespace

void frmFirmwareUpdater::ScanForDevice() {
    try {
        // A step started inside a running one (a nested tick) only refreshes the menu.
        if (!state_.ScanInProgress) RunConnectionStep();
        ui_.mnuSettingsConfigureDevice->menuAction()->setEnabled(state_.IsConnected);
    } catch (const std::exception& fault) {
        ReportScanFault(QString::fromUtf8(fault.what()));
    } catch (...) {
        ReportScanFault(QStringLiteral("unknown fault"));
    }
}

void frmFirmwareUpdater::ReportScanFault(const QString& description) {
    state_.ScanInProgress = false;
    ProcessPendingMessages();
    prompts_.ShowMessage(this, QStringLiteral("Scan For Q8's"),
                         QStringLiteral("Error scanning for Q8's: ") + description,
                         MessageIcon::Exclamation);
}

void frmFirmwareUpdater::RunConnectionStep() {
    if (ui_.lblProductID->text() != kNoValue) {
        for (QLabel* label :
             {ui_.lblProductID, ui_.lblSerialNo, ui_.lblVersion, ui_.lblTemperature}) {
            label->setText(kNoValue);
        }
    }
    state_.ScanInProgress = true;
    state_.IsConnected = false;
    ui_.RefreshTimer->setInterval(kSearchingInterval);

    // Set by every probe: whether its port could be opened.
    bool KeepScanning = false;

    // The stored settings first; the Standard protocol reaches the device at any address.
    if (state_.comport != 0) {
        const std::uint8_t address =
            state_.ActiveProtocol == kStandard ? kAnyDeviceAddress : state_.Address;
        state_.IsConnected = TestConnection(state_.comport, address, state_.BaudRateCode,
                                            state_.Parity, state_.ActiveProtocol, KeepScanning);
    }

    LinkCandidate candidate{state_.comport, state_.Address, state_.BaudRateCode, state_.Parity,
                            state_.ActiveProtocol};
    if (!state_.IsConnected) ScanPorts(candidate, KeepScanning);

    if (state_.IsConnected) {
        StoreFoundLink(candidate);
        state_.IsConnected = UpdateListOfDeviceAddresses();
        const QString addressText = QString::number(state_.Address);
        if (state_.IsConnected && state_.Address > 0 &&
            ui_.cbAddress->currentText() != addressText) {
            SelectAddressEntry(FindListBoxItemIndex(ui_.cbAddress, addressText));
        }
    }

    state_.ScanInProgress = false;
    ShowConnectionOutcome();
}

bool frmFirmwareUpdater::IsStoredCombination(const LinkCandidate& candidate) const {
    return candidate.address == state_.Address && candidate.baudCode == state_.BaudRateCode &&
           candidate.parity == state_.Parity && candidate.protocol == state_.ActiveProtocol;
}

void frmFirmwareUpdater::ScanPorts(LinkCandidate& candidate, bool& KeepScanning) {
    const bool onePort = state_.comport >= 1 && state_.comport <= kLastPort - 1;
    const int firstPort = onePort ? state_.comport : 1;
    const int lastPort = onePort ? state_.comport : kLastPort;

    // Every loop level ends on a connection, a rescan request or a port that could not be
    // opened, and lets the window work (timer ticks, commands, closing) before going on.
    const auto leave = [&] { return state_.IsConnected || state_.OkToScan || !KeepScanning; };

    for (int port = firstPort; port <= lastPort; ++port) {
        candidate.port = static_cast<std::uint16_t>(port);
        // Nothing is known yet about this port: an earlier port that could not be opened (or no
        // probe at all, when no first try ran) must not end its scan before its first probe.
        KeepScanning = true;
        ui_.statusPanel2->setText(QStringLiteral("Connection pending on COM%1.").arg(port));
        for (std::int32_t protocol = kStandard; protocol <= kModbus; ++protocol) {
            candidate.protocol = protocol;
            if (state_.ScanProtocol[Index(protocol)]) {
                for (const std::uint8_t address :
                     AddressesToTry(protocol, state_.ScanAllAddress, state_.Address)) {
                    candidate.address = address;
                    if (ui_.cbAddress->currentText().isEmpty()) {
                        ui_.cbAddress->setEditText(QString::number(address));
                    }
                    for (std::int32_t code = 0; code < kBaudRateCodeCount; ++code) {
                        candidate.baudCode = code;
                        if (state_.ScanBaudRate[Index(code)]) {
                            for (std::int32_t parity = 0; parity < kScanOptionCount; ++parity) {
                                candidate.parity = parity;
                                if (state_.ScanParity[Index(parity)] &&
                                    !IsStoredCombination(candidate)) {
                                    // A disabled timer (scan settings open) stops the probing.
                                    if (!ui_.RefreshTimer->isActive()) break;
                                    state_.IsConnected =
                                        TestConnection(candidate.port, address, code, parity,
                                                       protocol, KeepScanning);
                                }
                                if (leave()) break;
                                ProcessPendingMessages();
                            }
                        }
                        if (leave()) break;
                        ProcessPendingMessages();
                    }
                    if (leave()) break;
                    ProcessPendingMessages();
                }
            }
            if (leave()) break;
            ProcessPendingMessages();
        }
        // A port that cannot be opened only ends the scan of that port.
        if (state_.IsConnected || state_.OkToScan) break;
        ProcessPendingMessages();
    }
}

void frmFirmwareUpdater::StoreFoundLink(const LinkCandidate& candidate) {
    state_.comport = static_cast<std::uint8_t>(candidate.port);
    state_.Address = candidate.address;
    state_.BaudRateCode = candidate.baudCode;
    state_.Parity = candidate.parity;
    state_.ActiveProtocol = candidate.protocol;

    const bool standard = candidate.protocol == kStandard;
    SetMenuChecked(ui_.mnuSettingsCommunicationsModeStandard, standard);
    SetMenuChecked(ui_.mnuSettingsCommunicationsModeModbus, !standard);
    for (QAction* item : ui_.mnuSettingsBaudRateSelect) SetMenuChecked(item, false);
    SetMenuChecked(ui_.mnuSettingsBaudRateSelect.at(Index(state_.BaudRateCode)), true);
}

void frmFirmwareUpdater::ShowConnectionOutcome() {
    if (state_.IsConnected) {
        ReadDeviceConfig();
        const int address = state_.Address;
        if (address > 0 && ui_.cbAddress->currentText() != QString::number(address) &&
            address - 1 < ui_.cbAddress->count()) {
            SelectAddressEntry(address - 1);
        }
        ui_.RefreshTimer->setInterval(kConnectedInterval);
        ui_.mnuFileSaveActivityLog->setEnabled(true);
        ui_.statusPanel1->setText(QStringLiteral("Ready"));
    } else {
        ui_.statusPanel2->setText(QStringLiteral("Not Connected, protocol = ") +
                                  ProtocolText(static_cast<std::int16_t>(state_.ActiveProtocol)) +
                                  QStringLiteral(", baud = ") +
                                  BaudRateMenuCaption(state_.BaudRateCode));
        for (QLabel* label : {ui_.lblSerialNo, ui_.lblVersion, ui_.lblProductID}) {
            label->setText(kNoValue);
        }
        ui_.lblTemperature->setText(QStringLiteral("NA"));
        ui_.mnuFileSaveActivityLog->setEnabled(false);
        repaint();
        ui_.RefreshTimer->setInterval(kSearchingInterval);
    }
    ShowPortStatus();
}

}  // namespace q8
