// The connection step: try the stored link settings, otherwise walk through every combination of
// port, framing, address, baud rate and parity that the scan options allow until a device
// answers; then take the roll call and show the outcome.
#include <exception>
#include <vector>

#include "core/code_texts.h"
#include "core/updater_core.h"
#include "device/addresses_to_try.h"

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

template <typename Setting>
std::size_t Index(Setting setting) {
    return static_cast<std::size_t>(Code(setting));
}

}  // namespace

void UpdaterCore::ScanForDevice() {
    try {
        // A step started inside a running one (a nested tick) only refreshes the menu.
        if (!state_.ScanInProgress) RunConnectionStep();
        Enable(Command::ConfigureDevice, connection_.Connected());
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
    if (state_.ProductShown) {
        state_.ProductShown = false;
        for (const ValueLabel label : {ValueLabel::ProductID, ValueLabel::SerialNo,
                                       ValueLabel::Version, ValueLabel::Temperature}) {
            Show(label, kNoValue);
        }
    }
    state_.ScanInProgress = true;
    connection_.SetConnected(false);
    refreshTimer_.setInterval(kIntervalWhileSearching);
    probeEvidence_.clear();

    // Set by every probe: whether its port could be opened.
    bool KeepScanning = false;
    // The address asked for: a Standard probe stores the any-device address in its place.
    const std::uint8_t addressAskedFor = connection_.Address();
    // Where the device was last, or is looked for first (the stored settings).
    const LinkSettings stored = connection_.Link();

    // The stored settings first, unless every port is to be scanned; the Standard protocol
    // reaches the device at any address.
    if (IsOnePort(state_.comport)) {
        const std::uint8_t address =
            stored.framing == Framing::Standard ? kAnyDeviceAddress : stored.address;
        connection_.SetConnected(TestConnection(state_.comport, address, Code(stored.baudRate),
                                                Code(stored.parity), Code(stored.framing),
                                                KeepScanning));
    }

    LinkCandidate candidate{state_.comport, stored};
    if (!connection_.Connected()) ScanPorts(candidate, KeepScanning);
    // A device cut off in its update may answer only where the update left it.
    if (!connection_.Connected() && !state_.OkToScan && KeepScanning && IsOnePort(state_.comport)) {
        LookWhereUpdatesLeftDevices(candidate, KeepScanning);
    }

    if (connection_.Connected()) {
        StoreFoundLink(candidate);
        connection_.SetConnected(UpdateListOfDeviceAddresses(addressAskedFor));
        const std::uint8_t found = connection_.Address();
        const QString addressText = QString::number(found);
        if (connection_.Connected() && found > 0 && state_.AddressListText != addressText) {
            SelectAddressEntry(FindListBoxItemIndex(state_.AddressListEntries, addressText));
        }
    }

    state_.ScanInProgress = false;
    ShowConnectionOutcome();
    ReportPortVerdicts();
}

bool UpdaterCore::IsStoredCombination(const LinkCandidate& candidate) const {
    return candidate.link == connection_.Link();
}

void UpdaterCore::ScanPorts(LinkCandidate& candidate, bool& KeepScanning) {
    const bool onePort = IsOnePort(state_.comport);
    const int firstPort = onePort ? state_.comport : 1;
    const int lastPort = onePort ? state_.comport : kLastPortToTry;

    // Every loop level ends on a connection, a rescan request or a port that could not be
    // opened, and lets the window work (timer ticks, commands, closing) before going on.
    const auto leave = [&] { return connection_.Connected() || state_.OkToScan || !KeepScanning; };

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
                     AddressesToTry(framing, state_.ScanAllAddress, connection_.Address())) {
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
                                    connection_.SetConnected(
                                        TestConnection(candidate.port, address, Code(rate),
                                                       Code(parity), Code(framing), KeepScanning));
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
        if (connection_.Connected() || state_.OkToScan) break;
        ProcessPendingMessages();
    }
}

void UpdaterCore::StoreFoundLink(const LinkCandidate& candidate) {
    state_.comport = static_cast<std::uint8_t>(candidate.port);
    connection_.SetPort(state_.comport);
    connection_.SetLink(candidate.link);

    const bool standard = candidate.link.framing == Framing::Standard;
    ShowFramingMarks(standard, !standard);
    const std::int32_t rate = Code(candidate.link.baudRate);
    (void)BaudRateMenuCaption(rate);  // a code without a menu entry is a fault
    ShowBaudRateMark(rate);
}

void UpdaterCore::ShowConnectionOutcome() {
    if (connection_.Connected()) {
        ReadDeviceConfig();
        const int address = connection_.Address();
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
                 ProtocolText(static_cast<std::int16_t>(ActiveProtocol())) +
                 QStringLiteral(", baud = ") +
                 BaudRateMenuCaption(Code(connection_.Link().baudRate)));
        for (const ValueLabel label :
             {ValueLabel::SerialNo, ValueLabel::Version, ValueLabel::ProductID}) {
            Show(label, kNoValue);
        }
        state_.ProductShown = false;
        Show(ValueLabel::Temperature, QStringLiteral("NA"));
        Enable(Command::SaveActivityLog, false);
        view_.RepaintNow();
        refreshTimer_.setInterval(kIntervalWhileSearching);
    }
    ShowPortStatus();
    view_.ShowDeviceDetails();
}

}  // namespace q8
