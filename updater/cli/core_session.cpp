/*
 * Sets up an updater core for one command, connects it to a device and words the reason when none
 * is found. The constructor lays the command line's choices over the stored settings, so a scan
 * reads its ports, framings, rates, parities and address from the core alone. Connect then runs
 * the wider search once and single connection steps after that. The failure texts are built from
 * the same core state, so they describe the settings as they stand when asked for. The destructor
 * remembers the link and closes the port.
 */
#include "cli/core_session.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/device_finder.h"
#include "core/code_texts.h"
#include "core/settings_store.h"
#include "device/port_diagnosis.h"

namespace q8::cli {

namespace {

// Port numbers 1 to 254 name a single port; SearchText words anything outside that range, such as
// the 0 set for a scan of all ports, as "every port".
constexpr int kLastOnePort = 254;
constexpr int kStandard = Code(Framing::Standard);
constexpr int kModbus = Code(Framing::Modbus);

// Turns the values of one option into a flag per code, so a repeated value changes nothing. The
// first unknown value throws with the accepted choices in its message. No values give an all-false
// array, which the constructor must not apply: it would switch every choice off.
std::array<bool, kScanOptionCount> Choice(const std::vector<std::string>& values,
                                          std::optional<int> (*code)(const std::string&),
                                          const char* option, const char* choices) {
    std::array<bool, kScanOptionCount> enabled{};
    for (const std::string& value : values) {
        const auto c = code(value);
        if (!c) {
            throw std::invalid_argument(std::string("bad value for ") + option + ": '" + value +
                                        "' (choose " + choices + ")");
        }
        // The code is used as an index unchecked, so each code function has to return values from
        // 0 to kScanOptionCount - 1.
        enabled[static_cast<std::size_t>(*c)] = true;
    }
    return enabled;
}

bool OnlyLinkFaults(const std::vector<PortFinding>& findings) {
    // The empty case is tested apart because all_of is true for an empty list, which would turn
    // "no findings" into a link fault.
    return !findings.empty() &&
           std::all_of(findings.begin(), findings.end(), [](const PortFinding& f) {
               return f.verdict == PortVerdict::Busy || f.verdict == PortVerdict::NoPermission ||
                      f.verdict == PortVerdict::NotUsable;
           });
}

}  // namespace

// Port faults are listed alone only if every finding is one. As soon as one port could be used and
// stayed silent, the text tells what was searched instead.
QStringList NothingFoundReasons(CommandSession& session) {
    QStringList reasons;
    if (OnlyLinkFaults(session.Core().PortFindings())) {
        for (const PortFinding& f : session.Core().PortFindings()) reasons << f.text;
        return reasons;
    }
    const std::optional<QString> search = session.SearchSummary();
    // After a search over all settings there is no option left to suggest, so the summary stands
    // alone. Without a summary the general text below is used even then.
    if (session.AllSettings() && search) return {QStringLiteral("no device answered: ") + *search};
    reasons << QStringLiteral("no device answered. ") + session.SearchText();
    if (search) reasons << *search;
    return reasons;
}

CommandSession::CommandSession(const LinkOptions& options, TerminalView::Options viewOptions)
    : ports_(options.ports),
      view_(viewOptions),
      linkGiven_(LinkGiven(options)),
      allSettings_(options.allSettings),
      searchChoice_(SearchChoiceOf(options)) {
    // The option values are checked before the core exists, so a mistyped one throws before any
    // library is bound or settings file read. A throw from this constructor also means the
    // destructor does not run.
    const auto protocols =
        Choice(options.protocols, &ProtocolCode, "--protocol", "standard, modbus");
    const auto bauds =
        Choice(options.bauds, &BaudRateCode, "--baud", "115200, 57600, 38400, 19200, 9600");
    const auto parities =
        Choice(options.parities, &ParityCode, "--parity", "none, odd, even, mark, space");

    UpdaterEnvironment environment;
    environment.settingsFile = options.settings.empty()
                                   ? SettingsFilePath(QStringLiteral("Q8FirmwareUpdater"))
                                   : QString::fromStdString(options.settings);
    environment.programFolder = QCoreApplication::applicationDirPath();
    environment.libraries = DeviceLibraries::NextToProgram();
    environment.endProgram = [] {};  // the command ends the program itself
    core_ = std::make_unique<UpdaterCore>(std::move(environment), view_);
    view_.Attach(core_.get());

    UpdaterCore& core = *core_;
    // Binds the libraries now: a missing one is a fault of the installation (LibraryFault), not
    // a device that cannot be found. Port 0 names no port; nothing is closed.
    (void)core.Library().Q8_CloseComm(0);
    // q8ctl offers no journal: update refuses and names 'q8ctl resume', set refuses too, and the
    // commands that only read never restore anything.
    core.SetJournalOffers(false);
    // The stored settings have to be loaded before the options are applied, or they would
    // overwrite them.
    core.LoadSettings();
    core.SetPaused(true);  // the refresh timer's ticks do nothing: the command drives
    // An option that was given replaces the whole stored set: with --protocol modbus alone,
    // Standard is switched off even if the settings allow it. An option that was not given leaves
    // the stored flags as they are.
    for (int i = 0; i < kScanOptionCount; ++i) {
        if (!options.protocols.empty())
            core.SetScanProtocol(i, protocols[static_cast<std::size_t>(i)]);
        if (!options.bauds.empty()) core.SetScanBaudRate(i, bauds[static_cast<std::size_t>(i)]);
        if (!options.parities.empty()) core.SetScanParity(i, parities[static_cast<std::size_t>(i)]);
    }
    // 0 stands for no address given; the stored address and scan flags then stay.
    if (options.address > 0) {
        core.SetAddress(static_cast<std::uint8_t>(options.address));
        core.SetScanSpecificAddress(true);
        core.SetScanAllAddress(false);
        // As if typed into the window's address box: an address the list has no entry for
        // (101 to 247 but 127) is kept once the device answers there, not replaced by the
        // list's first entry.
        core.EditAddressText(QString::number(options.address));
    }
    // Comes after the single address, so with both options given the scan covers all addresses,
    // while the address set above remains the core's own.
    if (options.allAddresses) {
        core.SetScanAllAddress(true);
        core.SetScanSpecificAddress(false);
    }
    // All ports win over a list of ports, and of a list only the first is set here. With neither,
    // the port from the stored settings stays.
    if (options.allPorts) {
        UsePort(0);
    } else if (!Ports().empty()) {
        UsePort(Ports().front());
    }
    core.SetOkToScan(false);
}

// An exception leaving a destructor would end the program, so both steps catch their own. They are
// separate so that a failure to remember the link does not keep the port from being closed.
CommandSession::~CommandSession() {
    try {
        RememberFoundLink();
    } catch (const std::exception&) {
        // The link is remembered only where a device answers.
    }
    try {
        core_->Library().Q8_CloseComm(core_->comport());
    } catch (const std::exception&) {
        // A library that cannot be bound has no port open.
    }
}

void CommandSession::UsePort(std::uint16_t port) {
    core_->SetComport(static_cast<std::uint8_t>(port));
    core_->SetOkToScan(false);
}

bool CommandSession::Connect() {
    if (firstConnect_) {
        // Cleared before the search, so a search that throws is not repeated by the next call,
        // which does a plain step instead.
        firstConnect_ = false;
        return FindDevice();
    }
    return ConnectStep();
}

bool CommandSession::ConnectStep() {
    UpdaterCore& core = *core_;
    core.ScanForDevice();
    if (!core.IsConnected()) return false;
    // The roll call takes the device type only from answers at addresses the window's list
    // holds (1 to 100 and 127). A device at 101 to 247 answered at its own address: its type is
    // taken from a roll call of that address, and the identity read again with it.
    const int address = core.Address();
    // Type 0 is taken as "not yet known". A device at 150 with type 0 gets the extra roll call;
    // one at 20 or 127 does not.
    if (address > kLastStandardAddress && address != kRestartAddress &&
        LinkOf(core).DeviceType == 0) {
        constexpr std::uint8_t kCapacity = 63;
        std::array<std::uint8_t, kCapacity + 1> addresses{};
        std::array<std::uint8_t, kCapacity + 1> types{};
        std::array<std::uint32_t, kCapacity + 1> serials{};
        // Goes in as the room in the arrays and is read back as the number of answers.
        std::uint8_t count = kCapacity;
        (void)core.Library().Purge(core.comport());
        if (core.Library().Q8_PingAddress(core.comport(), core.Address(), addresses.data(),
                                          types.data(), serials.data(), &count) == 0) {
            // The count reported by the library is capped, so the loop stays within the arrays
            // whatever comes back.
            for (std::size_t i = 0; i < std::min<std::size_t>(count, kCapacity); ++i) {
                // Other devices may answer as well; only the type given by the device at the
                // connected address counts.
                if (addresses[i] != core.Address()) continue;
                core.SetDeviceType(types[i]);
                core.ReadDeviceConfig();
                break;
            }
        }
    }
    // Asked afresh, since the ping and the configuration read may have come after the first check.
    return core.IsConnected();
}

QString CommandSession::LinkText() const {
    const CoreLink state = LinkOf(*core_);
    return QStringLiteral("COM%1, ").arg(static_cast<int>(state.comport)) +
           ProbeSettingsText(state.Address, state.BaudRateCode, state.Parity, state.ActiveProtocol);
}

}  // namespace q8::cli

namespace q8::cli {

// Describes the scan options now in the core, not a record of the probes made, so it has to be
// called before port or options change.
QString CommandSession::SearchText() const {
    const UpdaterCore& core = *core_;
    QStringList framings;
    // Counts through the framings by code, which relies on the Standard and Modbus codes being
    // neighbours in this order.
    for (int protocol = kStandard; protocol <= kModbus; ++protocol) {
        if (core.ScanProtocol(protocol))
            framings << ProtocolText(static_cast<std::int16_t>(protocol));
    }
    QStringList rates;
    QStringList untriedRates;
    for (int code = 0; code < kBaudRateCodeCount; ++code) {
        (core.ScanBaudRate(code) ? rates : untriedRates) << BaudRateCaption(code);
    }
    QStringList parities;
    QStringList untriedParities;
    for (int parity = 0; parity < kScanOptionCount; ++parity) {
        (core.ScanParity(parity) ? parities : untriedParities) << ParityText(parity);
    }
    const int comport = core.comport();
    const QString where = comport >= 1 && comport <= kLastOnePort
                              ? QStringLiteral("COM%1").arg(comport)
                              : QStringLiteral("every port");
    if (framings.isEmpty() || rates.isEmpty() || parities.isEmpty()) {
        return QStringLiteral(
                   "Nothing was tried on %1: the scan options allow no framing, rate or "
                   "parity; give --protocol, --baud and --parity.")
            .arg(where);
    }
    // Address 0 names no device, so the text gives the restart address in its place.
    const int address = core.Address() == 0 ? kRestartAddress : core.Address();
    QStringList addresses;
    if (core.ScanProtocol(kStandard)) addresses << QStringLiteral("126 (Standard: any device)");
    if (core.ScanProtocol(kModbus)) {
        addresses << (core.ScanAllAddress() ? QStringLiteral("127 and 1 to 100 (Modbus)")
                                            : QStringLiteral("%1 (Modbus)").arg(address));
    }
    // The stored settings are tried first on one port, with the any-device address when they
    // are Standard.
    const QString stored =
        comport >= 1 && comport <= kLastOnePort
            ? QStringLiteral("the stored settings (") +
                  ProbeSettingsText(
                      core.ActiveProtocol() == kStandard ? kAnyDeviceAddress : core.Address(),
                      LinkOf(core).BaudRateCode, LinkOf(core).Parity, core.ActiveProtocol()) +
                  QStringLiteral("), then ")
            : QString();
    // One arg call with all six texts fills the places in a single pass, so a percent sign inside
    // an inserted text is not taken for a place.
    QString text = QStringLiteral("Tried on %1: %2framing %3; baud %4; parity %5; address %6.")
                       .arg(where, stored, framings.join(QStringLiteral(", ")),
                            rates.join(QStringLiteral(", ")), parities.join(QStringLiteral(", ")),
                            addresses.join(QStringLiteral(", ")));
    // Collects only options that would add something to this search; --address is offered
    // regardless.
    QStringList widen;
    if (!core.ScanProtocol(kStandard) || !core.ScanProtocol(kModbus)) {
        widen << QStringLiteral("--protocol standard,modbus");
    }
    widen << QStringLiteral("--address N (a Modbus device at another address, 1 to 247)");
    if (!core.ScanAllAddress()) {
        widen << QStringLiteral("--all-addresses (Modbus 127 and 1 to 100)");
    }
    if (!untriedRates.isEmpty()) {
        // The rates already tried are listed too, because --baud replaces the whole set. If only
        // 9600 was tried, the suggestion starts with 9600 and goes on with the others, so
        // following it loses nothing.
        widen << QStringLiteral("--baud ") + (rates + untriedRates).join(QLatin1Char(',')) +
                     QStringLiteral(" (not tried: ") + untriedRates.join(QStringLiteral(", ")) +
                     QLatin1Char(')');
    }
    if (!untriedParities.isEmpty()) {
        widen << QStringLiteral("--parity ") + (parities + untriedParities).join(QLatin1Char(',')) +
                     QStringLiteral(" (not tried: ") + untriedParities.join(QStringLiteral(", ")) +
                     QLatin1Char(')');
    }
    return text + QStringLiteral(" To widen the search: ") + widen.join(QStringLiteral("; ")) +
           QLatin1Char('.');
}

// Copies the link state into one value, which does not follow later changes of the core. The
// values are matched to CoreLink's members by position, framing before parity, so reordering
// either side must be done on both.
CoreLink LinkOf(const UpdaterCore& core) {
    const Connection& connection = core.DeviceConnection();
    const LinkSettings& link = connection.Link();
    return {core.comport(),
            connection.Address(),
            Code(link.baudRate),
            Code(link.framing),
            Code(link.parity),
            connection.Identity().deviceType,
            connection.Identity().serialNumber};
}

}  // namespace q8::cli
