// The connection step: try the stored link settings, otherwise walk through every combination of
// port, framing, address, baud rate and parity that the scan options allow until a device
// answers; then take the roll call and show the outcome.
#include <exception>
#include <vector>

#include "core/code_texts.h"
#include "core/state_link.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

constexpr int kLastPortToTry = 255;
constexpr int kConnectedInterval = 100;
constexpr int kIntervalWhileSearching = 1000;

const QString kNoValue = QStringLiteral("-");

// 1..254 is one port; 0 and 255 mean every port.
bool IsOnePort(std::uint8_t comport) {
    return comport >= 1 && comport <= kLastPortToTry - 1;
}

// Standard: the any-device address only. Modbus: 127 (where an updated device answers) and 1 to
// 100, or the stored address alone (an address of 0 is tried as 127).
std::vector<std::uint8_t> AddressesToTry(Framing framing, bool scanAllAddress,
                                         std::uint8_t address) {
    if (framing == Framing::Standard) return {kAnyDeviceAddress};
    if (!scanAllAddress) return {address == 0 ? kRestartAddress : address};
    std::vector<std::uint8_t> addresses{kRestartAddress};
    for (int a = 1; a <= kLastStandardAddress; ++a) {
        addresses.push_back(static_cast<std::uint8_t>(a));
    }
    return addresses;
}

template <typename Setting>
std::size_t Index(Setting setting) {
    return static_cast<std::size_t>(Code(setting));
}

}  // namespace

void UpdaterCore::ScanForDevice() {
    try {
        // A step started inside a running one (a nested tick) only refreshes the menu.
        if (!state_.ScanInProgress) RunConnectionStep();
        Enable(Command::ConfigureDevice, state_.IsConnected);
    } catch (const std::exception& fault) {
        ReportScanFault(QString::fromUtf8(fault.what()));
    } catch (...) {
        ReportScanFault(QStringLiteral("unknown fault"));
    }
}

void UpdaterCore::ReportScanFault(const QString& description) {
    state_.ScanInProgress = false;
    ProcessPendingMessages();
    view_.ShowMessage(QStringLiteral("Scan For Q8's"),
                      QStringLiteral("Error scanning for Q8's: ") + description,
                      MessageIcon::Exclamation);
}

void UpdaterCore::RunConnectionStep() {
    if (Shown(ValueLabel::ProductID) != kNoValue) {
        for (const ValueLabel label : {ValueLabel::ProductID, ValueLabel::SerialNo,
                                       ValueLabel::Version, ValueLabel::Temperature}) {
            Show(label, kNoValue);
        }
    }
    state_.ScanInProgress = true;
    state_.IsConnected = false;
    refreshTimer_.setInterval(kIntervalWhileSearching);
    probeEvidence_.clear();

    // Set by every probe: whether its port could be opened.
    bool KeepScanning = false;
    // The address asked for: a Standard probe stores the any-device address in its place.
    const std::uint8_t addressAskedFor = state_.Address;

    // The stored settings first, unless every port is to be scanned; the Standard protocol
    // reaches the device at any address.
    if (IsOnePort(state_.comport)) {
        const std::uint8_t address =
            state_.ActiveProtocol == Code(Framing::Standard) ? kAnyDeviceAddress : state_.Address;
        state_.IsConnected = TestConnection(state_.comport, address, state_.BaudRateCode,
                                            state_.Parity, state_.ActiveProtocol, KeepScanning);
    }

    LinkCandidate candidate{state_.comport, LinkOfState(state_)};
    if (!state_.IsConnected) ScanPorts(candidate, KeepScanning);
    // A device cut off in its update may answer only where the update left it.
    if (!state_.IsConnected && !state_.OkToScan && KeepScanning && IsOnePort(state_.comport)) {
        LookWhereUpdatesLeftDevices(candidate, KeepScanning);
    }

    if (state_.IsConnected) {
        StoreFoundLink(candidate);
        state_.IsConnected = UpdateListOfDeviceAddresses(addressAskedFor);
        const QString addressText = QString::number(state_.Address);
        if (state_.IsConnected && state_.Address > 0 && state_.AddressListText != addressText) {
            SelectAddressEntry(FindListBoxItemIndex(state_.AddressListEntries, addressText));
        }
    }

    state_.ScanInProgress = false;
    ShowConnectionOutcome();
    ReportPortVerdicts();
}

bool UpdaterCore::IsStoredCombination(const LinkCandidate& candidate) const {
    return candidate.link == LinkOfState(state_);
}

void UpdaterCore::ScanPorts(LinkCandidate& candidate, bool& KeepScanning) {
    const bool onePort = IsOnePort(state_.comport);
    const int firstPort = onePort ? state_.comport : 1;
    const int lastPort = onePort ? state_.comport : kLastPortToTry;

    // Every loop level ends on a connection, a rescan request or a port that could not be
    // opened, and lets the window work (timer ticks, commands, closing) before going on.
    const auto leave = [&] { return state_.IsConnected || state_.OkToScan || !KeepScanning; };

    for (int port = firstPort; port <= lastPort; ++port) {
        candidate.port = static_cast<std::uint16_t>(port);
        // Nothing is known yet about this port: an earlier port that could not be opened (or no
        // probe at all, when no first try ran) must not end its scan before its first probe.
        KeepScanning = true;
        Show(ValueLabel::StatusPanel2, QStringLiteral("Connection pending on COM%1.").arg(port));
        for (const Framing framing : kFramings) {
            candidate.link.framing = framing;
            if (state_.ScanProtocol[Index(framing)]) {
                for (const std::uint8_t address :
                     AddressesToTry(framing, state_.ScanAllAddress, state_.Address)) {
                    candidate.link.address = address;
                    if (state_.AddressListText.isEmpty()) {
                        state_.AddressListText = QString::number(address);
                        view_.ShowAddressText(state_.AddressListText);
                    }
                    for (const BaudRate rate : kBaudRates) {
                        candidate.link.baudRate = rate;
                        if (state_.ScanBaudRate[Index(rate)]) {
                            for (const Parity parity : kParities) {
                                candidate.link.parity = parity;
                                if (state_.ScanParity[Index(parity)] &&
                                    !IsStoredCombination(candidate)) {
                                    // A disabled timer (scan settings open) stops the probing.
                                    if (!RefreshTimerEnabled()) break;
                                    state_.IsConnected =
                                        TestConnection(candidate.port, address, Code(rate),
                                                       Code(parity), Code(framing), KeepScanning);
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

void UpdaterCore::StoreFoundLink(const LinkCandidate& candidate) {
    state_.comport = static_cast<std::uint8_t>(candidate.port);
    StoreLink(candidate.link, state_);

    const bool standard = candidate.link.framing == Framing::Standard;
    ShowFramingMarks(standard, !standard);
    (void)BaudRateMenuCaption(state_.BaudRateCode);  // a code without a menu entry is a fault
    ShowBaudRateMark(state_.BaudRateCode);
}

void UpdaterCore::ShowConnectionOutcome() {
    if (state_.IsConnected) {
        ReadDeviceConfig();
        const int address = state_.Address;
        if (address > 0 && state_.AddressListText != QString::number(address) &&
            address - 1 < state_.AddressListEntries.size()) {
            SelectAddressEntry(address - 1);
        }
        refreshTimer_.setInterval(kConnectedInterval);
        Enable(Command::SaveActivityLog, true);
        Show(ValueLabel::StatusPanel1, QStringLiteral("Ready"));
        OfferJournalResume();
    } else {
        Show(ValueLabel::StatusPanel2,
             QStringLiteral("Not Connected, protocol = ") +
                 ProtocolText(static_cast<std::int16_t>(state_.ActiveProtocol)) +
                 QStringLiteral(", baud = ") + BaudRateMenuCaption(state_.BaudRateCode));
        for (const ValueLabel label :
             {ValueLabel::SerialNo, ValueLabel::Version, ValueLabel::ProductID}) {
            Show(label, kNoValue);
        }
        Show(ValueLabel::Temperature, QStringLiteral("NA"));
        Enable(Command::SaveActivityLog, false);
        view_.RepaintNow();
        refreshTimer_.setInterval(kIntervalWhileSearching);
    }
    ShowPortStatus();
}

}  // namespace q8
