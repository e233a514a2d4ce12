#include "cli/connection_step.h"

#include <algorithm>

#include "cli/interrupts.h"
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "device/device_reading.h"
#include "device/roll_call.h"

namespace q8::cli {

namespace {

constexpr int kLastPortToTry = 255;
constexpr std::uint8_t kListFirstEntry = 1;

QString SettingsText(const LinkSettings& link) {
    return ProbeSettingsText(link.address, Code(link.baudRate), Code(link.parity),
                             Code(link.framing));
}

}  // namespace

ConnectionStep::ConnectionStep(Connection& connection, ActivityLog& log, ScanPlan& plan)
    : connection_(connection), log_(log), plan_(plan), program_(ThisProgram()) {}

void ConnectionStep::UsePort(std::uint8_t port) {
    plan_.comport = port;
    rescanRequested_ = false;
}

bool ConnectionStep::Run() {
    connected_ = false;
    identityRead_ = false;
    addressTaken_ = false;
    readFailure_ = {};
    keepScanning_ = false;
    evidence_.clear();
    connection_.SetConnected(false);
    // The address asked for: a Standard probe connects at the any-device address instead.
    const std::uint8_t addressAskedFor = plan_.stored.address;

    // The stored settings first, unless every port is to be scanned; the Standard framing
    // reaches the device at any address.
    if (plan_.OnePort()) {
        LinkSettings first = plan_.stored;
        if (first.framing == Framing::Standard) first.address = kAnyDeviceAddress;
        connected_ = Probe(plan_.comport, first);
    }
    Candidate candidate{plan_.comport, plan_.stored};
    if (!connected_) ScanPorts(candidate);

    if (connected_) {
        plan_.comport = static_cast<std::uint8_t>(candidate.port);
        plan_.stored = candidate.link;
        connection_.SetPort(plan_.comport);
        connection_.SetLink(candidate.link);
        connected_ = TakeRollCall(addressAskedFor);
        connection_.SetAddress(plan_.stored.address);
    }
    connection_.SetConnected(connected_);
    if (connected_) ReadDevice();
    ReportPortVerdicts();
    return connected_;
}

bool ConnectionStep::Reconnect() {
    connected_ = Probe(connection_.Port(), connection_.Link());
    connection_.SetConnected(connected_);
    return connected_;
}

bool ConnectionStep::Probe(std::uint16_t port, const LinkSettings& link) {
    bool answered = false;
    keepScanning_ = false;
    RunReportingFaults(
        log_, QStringLiteral("Failed to open port %1: ").arg(static_cast<int>(port)), [&] {
            log_.LogActivity(QStringLiteral("Testing address %1 on COM%2, ")
                                 .arg(static_cast<int>(link.address))
                                 .arg(static_cast<int>(port)) +
                             BaudRateMenuCaption(Code(link.baudRate)) + QStringLiteral(", ") +
                             ParityText(Code(link.parity)) + QStringLiteral(", 8, 1, ") +
                             ProtocolText(static_cast<std::int16_t>(Code(link.framing))) +
                             QStringLiteral("."));
            // The port stays open with these settings either way.
            const ProbeOutcome outcome =
                connection_.Probe(static_cast<std::uint8_t>(port & 0xFFU), link);
            keepScanning_ = outcome.opened();
            answered = outcome.answered();
            RecordProbe(port, link, outcome);
        });
    return answered;
}

void ConnectionStep::RecordProbe(std::uint16_t port, const LinkSettings& link,
                                 const ProbeOutcome& outcome) {
    ProbeEvidence& evidence = evidence_[port];
    if (!outcome.opened()) {
        evidence.openStatus = outcome.openStatus;
        return;
    }
    evidence.opened = true;
    const QString settings = SettingsText(link);
    if (outcome.answered() && evidence.answeredAt.isEmpty()) evidence.answeredAt = settings;
    if (!outcome.answered() && outcome.bytesWithoutFrame && evidence.bytesAt.isEmpty()) {
        evidence.bytesAt = settings;
    }
}

bool ConnectionStep::Leave() const {
    return connected_ || rescanRequested_ || Interrupted() || !keepScanning_;
}

// Every level of the walk ends on a connection, a rescan request, Ctrl+C or a port that could
// not be opened; a port that cannot be opened ends only the walk of that port.
void ConnectionStep::ScanPorts(Candidate& candidate) {
    const bool onePort = plan_.OnePort();
    const int firstPort = onePort ? plan_.comport : 1;
    const int lastPort = onePort ? plan_.comport : kLastPortToTry;
    for (int port = firstPort; port <= lastPort; ++port) {
        candidate.port = static_cast<std::uint16_t>(port);
        // Nothing is known yet about this port: an earlier port that could not be opened must
        // not end its walk before its first probe.
        keepScanning_ = true;
        ScanPort(candidate);
        if (connected_ || rescanRequested_ || Interrupted()) break;
    }
}

bool ConnectionStep::ScanPort(Candidate& candidate) {
    for (const Framing framing : kFramings) {
        candidate.link.framing = framing;
        if (plan_.Allows(framing) && ScanFraming(candidate)) return true;
        if (Leave()) return true;
    }
    return false;
}

bool ConnectionStep::ScanFraming(Candidate& candidate) {
    for (const std::uint8_t address :
         AddressesToTry(candidate.link.framing, plan_.allAddresses, plan_.stored.address)) {
        candidate.link.address = address;
        if (ScanAddress(candidate)) return true;
        if (Leave()) return true;
    }
    return false;
}

bool ConnectionStep::ScanAddress(Candidate& candidate) {
    for (const BaudRate rate : kBaudRates) {
        candidate.link.baudRate = rate;
        if (plan_.Allows(rate) && ScanRate(candidate)) return true;
        if (Leave()) return true;
    }
    return false;
}

bool ConnectionStep::ScanRate(Candidate& candidate) {
    for (const Parity parity : kParities) {
        candidate.link.parity = parity;
        if (plan_.Allows(parity) && candidate.link != plan_.stored) {
            connected_ = Probe(candidate.port, candidate.link);
        }
        if (Leave()) return true;
    }
    return false;
}

// Which devices answer at the link found: the one at the address asked for when it is among
// them, else the first that answered, with the type each gave.
bool ConnectionStep::TakeRollCall(std::uint8_t addressAskedFor) {
    bool anyAnswer = false;
    const bool ran =
        RunReportingFaults(log_, QStringLiteral("Error in UpdateListOfDeviceAddresses() : "), [&] {
            const bool anyDevice = plan_.stored.framing == Framing::Standard;
            const RollCallResult roll =
                CallTheRoll(connection_.Library(), plan_.comport,
                            anyDevice ? kAnyDeviceAddress : plan_.stored.address, addressAskedFor);
            bool found = false;
            for (const RollCallAnswer& answer : roll.answers) {
                if (ListedAddress(answer.address) && answer.address == plan_.stored.address) {
                    connection_.SetDeviceType(answer.deviceType);
                    found = true;
                }
            }
            if (!roll.answers.empty() && !found && roll.answers.front().address > 0) {
                const RollCallAnswer& first = roll.answers.front();
                if (ListedAddress(first.address)) TakeAddress(first.address);
                plan_.stored.address = first.address;
                connection_.SetDeviceType(first.deviceType);
            }
            anyAnswer = !roll.answers.empty();
        });
    if (!ran || !anyAnswer) return false;
    // The address list shows the device's address, or its first entry for one it has none for.
    const std::uint8_t address = plan_.stored.address;
    if (address > 0 && plan_.listAddress != address) {
        TakeAddress(ListedAddress(address) ? address : kListFirstEntry);
    }
    return true;
}

void ConnectionStep::TakeAddress(std::uint8_t address) {
    plan_.listAddress = address;
    plan_.stored.address = address;
    rescanRequested_ = true;
    addressTaken_ = true;
}

void ConnectionStep::ReadDevice() {
    DeviceReadingHooks hooks;
    hooks.log = [this](const QString& line) { log_.LogActivity(line); };
    hooks.show = [this](bool identityRead) {
        identityRead_ = identityRead;
        if (identityRead) configurationResult_ = {};
    };
    hooks.noteFailure = [this](const DeviceResult& failed) {
        readFailure_ = failed;
        if (identityRead_) configurationResult_ = failed;
    };
    RunReportingFaults(log_, DeviceReadingFaultPrefix(),
                       [&] { ReadDeviceThrough(connection_, program_, hooks); });
}

void ConnectionStep::ReportPortVerdicts() {
    portFindings_.clear();
    if (connected_) {
        reportedVerdicts_.clear();  // a later loss of the device is news again
        return;
    }
    // A step ended early by a rescan request or Ctrl+C tried only some settings: no verdict,
    // which would claim that nothing answered at any of them.
    if (rescanRequested_ || Interrupted()) return;
    const bool everyPort = !plan_.OnePort();
    const auto report = [this](std::uint16_t key, const QString& text) {
        QString& reported = reportedVerdicts_[key];
        if (reported == text) return;
        reported = text;
        log_.LogActivity(text);
    };
    portFindings_ = DiagnosePorts(evidence_, everyPort, OpenAndLockDevice, report);
}

}  // namespace q8::cli
