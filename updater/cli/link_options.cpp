#include "cli/link_options.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/code_texts.h"
#include "core/settings_store.h"
#include "device/port_access.h"
#include "device/port_diagnosis.h"

namespace q8::cli {

namespace {

constexpr int kLastOnePort = 254;
constexpr int kLowestAddress = 1;
constexpr int kHighestAddress = 247;  // the highest address Modbus allows
constexpr int kModbusFirstAddress = 127;
constexpr int kLastListedAddress = 100;
constexpr std::uint8_t kAnyDeviceAddress = 126;
constexpr int kStandard = 0;
constexpr int kModbus = 1;

std::optional<int> CodeByName(const std::string& text, const std::vector<std::string>& names) {
    const QString value = QString::fromStdString(text).trimmed().toLower();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (value == QString::fromStdString(names[i])) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> SmallCode(const std::string& text, int count) {
    bool ok = false;
    const int code = QString::fromStdString(text).trimmed().toInt(&ok);
    if (ok && code >= 0 && code < count) return code;
    return std::nullopt;
}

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
        enabled[static_cast<std::size_t>(*c)] = true;
    }
    return enabled;
}

std::uint16_t PortNumber(const QString& value) {
    static const QRegularExpression number(QStringLiteral("^(?:COM)?(\\d+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto match = number.match(value);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const int port = match.captured(1).toInt(&ok);
    if (!ok || port < 1 || port > kLastOnePort) {
        throw std::invalid_argument("bad port number: '" + value.toStdString() +
                                    "' (choose 1 to 254 or a device path)");
    }
    return static_cast<std::uint16_t>(port);
}

// The COM number that already names the device; 0 when none does.
std::uint16_t NumberNaming(const QString& canonical) {
    for (int port = 1; port <= kLastOnePort; ++port) {
        const QString device = PortDevicePath(static_cast<std::uint16_t>(port));
        if (!device.isEmpty() && QFileInfo(device).canonicalFilePath() == canonical) {
            return static_cast<std::uint16_t>(port);
        }
    }
    return 0;
}

}  // namespace

std::optional<int> ProtocolCode(const std::string& text) {
    if (auto code = CodeByName(text, {"standard", "modbus"})) return code;
    return SmallCode(text, 2);
}

std::optional<int> BaudRateCode(const std::string& text) {
    if (auto code = CodeByName(text, {"115200", "57600", "38400", "19200", "9600"})) return code;
    return SmallCode(text, kBaudRateCodeCount);
}

std::optional<int> ParityCode(const std::string& text) {
    if (auto code = CodeByName(text, {"none", "odd", "even", "mark", "space"})) return code;
    return SmallCode(text, kScanOptionCount);
}

QStringList LinkArguments(const LinkOptions& options) {
    QStringList arguments;
    const auto list = [&](const char* option, const std::vector<std::string>& values) {
        if (values.empty()) return;
        QStringList texts;
        for (const std::string& value : values) texts << QString::fromStdString(value);
        arguments << QLatin1String(option) << texts.join(QLatin1Char(','));
    };
    list("--protocol", options.protocols);
    list("--baud", options.bauds);
    list("--parity", options.parities);
    if (options.address > 0)
        arguments << QStringLiteral("--address") << QString::number(options.address);
    if (options.allAddresses) arguments << QStringLiteral("--all-addresses");
    if (!options.settings.empty()) {
        arguments << QStringLiteral("--settings") << QString::fromStdString(options.settings);
    }
    return arguments;
}

QString PortIdentity(const std::string& text) {
    const QString value = QString::fromStdString(text).trimmed();
    QString device = value;
    if (const std::uint16_t port = PortNumber(value); port != 0) {
        device = PortDevicePath(port);
        if (device.isEmpty()) return QStringLiteral("COM%1").arg(port);
    }
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(device).absoluteFilePath() : canonical;
}

void AddLinkOptions(CLI::App& command, LinkOptions& options, bool multiplePorts) {
    auto* port = command.add_option(
        "-p,--port", options.ports,
        multiplePorts ? "a port by COM number (5, COM5) or device path; may be repeated"
                      : "the port by COM number (5, COM5) or device path");
    // One value: a word after it is the command's own (resume --port 5 JOURNAL).
    if (!multiplePorts) port->expected(1)->allow_extra_args(false);
    command.add_flag("--all-ports", options.allPorts, "look on every COM port");
    command.add_option("--protocol", options.protocols, "framings to try: standard, modbus")
        ->delimiter(',');
    command
        .add_option("--baud", options.bauds,
                    "baud rates to try: 115200, 57600, 38400, 19200, 9600 (or codes 0-4)")
        ->delimiter(',');
    command
        .add_option("--parity", options.parities,
                    "parities to try: none, odd, even, mark, space (or codes 0-4)")
        ->delimiter(',');
    command
        .add_option("--address", options.address,
                    "the Modbus address to try (1-247; the only way to reach a device above 100 "
                    "but 127)")
        ->check(CLI::Range(kLowestAddress, kHighestAddress));
    command.add_flag("--all-addresses", options.allAddresses,
                     "try the Modbus addresses 127 and 1 to 100 (not 101 to 247: use --address)");
    command.add_option("--settings", options.settings,
                       "the updater's settings file whose link settings and scan options are used "
                       "(default: the updater's own)");
    command.footer(
        "The stored link settings of the settings file are tried first, then every combination "
        "its scan options allow; --protocol, --baud and --parity replace those scan options.");
}

PortNames::PortNames(const std::vector<std::string>& values) {
    std::vector<std::pair<std::uint16_t, QString>> unnamed;  // (0, canonical path) to publish
    std::vector<QString> paths;
    QStringList seen;  // the devices named so far: one port named twice is tried once
    for (const std::string& text : values) {
        const QString identity = PortIdentity(text);
        if (seen.contains(identity)) continue;
        seen << identity;
        const QString value = QString::fromStdString(text).trimmed();
        if (const std::uint16_t port = PortNumber(value); port != 0) {
            numbers_.push_back(port);
            paths.push_back({});
            continue;
        }
        const QFileInfo info(value);
        if (!info.exists()) {
            throw std::invalid_argument("no such device: '" + text + "'");
        }
        const QString canonical = info.canonicalFilePath();
        const std::uint16_t port = NumberNaming(canonical);
        numbers_.push_back(port);
        paths.push_back(port == 0 ? canonical : QString());
    }
    if (std::find(numbers_.begin(), numbers_.end(), 0) == numbers_.end()) return;

    // A folder of our own: the numbers given keep their devices, each unnamed path gets the
    // first free number.
    privateFolder_ = std::make_unique<QTemporaryDir>();
    if (!privateFolder_->isValid()) throw std::runtime_error("cannot create a private port folder");
    const QDir folder(privateFolder_->path());
    for (const std::uint16_t port : numbers_) {
        if (port == 0) continue;
        const QString device = PortDevicePath(port);
        if (!device.isEmpty()) {
            QFile::link(device, folder.filePath(QStringLiteral("COM%1").arg(port)));
        }
    }
    std::uint16_t next = 1;
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        if (numbers_[i] != 0) continue;
        while (std::find(numbers_.begin(), numbers_.end(), next) != numbers_.end()) ++next;
        QFile::link(paths[i], folder.filePath(QStringLiteral("COM%1").arg(next)));
        numbers_[i] = next;
    }
    qputenv("Q8_PORT_DIR", QFile::encodeName(folder.path()));
}

CommandSession::CommandSession(const LinkOptions& options, TerminalView::Options viewOptions)
    : ports_(options.ports), view_(viewOptions) {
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
    core.LoadSettings();
    core.SetPaused(true);  // the refresh timer's ticks do nothing: the command drives
    for (int i = 0; i < kScanOptionCount; ++i) {
        if (!options.protocols.empty())
            core.SetScanProtocol(i, protocols[static_cast<std::size_t>(i)]);
        if (!options.bauds.empty()) core.SetScanBaudRate(i, bauds[static_cast<std::size_t>(i)]);
        if (!options.parities.empty()) core.SetScanParity(i, parities[static_cast<std::size_t>(i)]);
    }
    if (options.address > 0) {
        core.SetAddress(static_cast<std::uint8_t>(options.address));
        core.SetScanSpecificAddress(true);
        core.SetScanAllAddress(false);
        // As if typed into the window's address box: an address the list has no entry for
        // (101 to 247 but 127) is kept once the device answers there, not replaced by the
        // list's first entry.
        core.EditAddressText(QString::number(options.address));
    }
    if (options.allAddresses) {
        core.SetScanAllAddress(true);
        core.SetScanSpecificAddress(false);
    }
    if (options.allPorts) {
        UsePort(0);
    } else if (!Ports().empty()) {
        UsePort(Ports().front());
    }
    core.SetOkToScan(false);
}

CommandSession::~CommandSession() {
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
    UpdaterCore& core = *core_;
    core.ScanForDevice();
    if (!core.IsConnected()) return false;
    // The roll call takes the device type only from answers at addresses the window's list
    // holds (1 to 100 and 127). A device at 101 to 247 answered at its own address: its type is
    // taken from a roll call of that address, and the identity read again with it.
    const int address = core.Address();
    if (address > kLastListedAddress && address != kModbusFirstAddress &&
        core.State().DeviceType == 0) {
        constexpr std::uint8_t kCapacity = 63;
        std::array<std::uint8_t, kCapacity + 1> addresses{};
        std::array<std::uint8_t, kCapacity + 1> types{};
        std::array<std::uint32_t, kCapacity + 1> serials{};
        std::uint8_t count = kCapacity;
        (void)core.Library().Purge(core.comport());
        if (core.Library().Q8_PingAddress(core.comport(), core.Address(), addresses.data(),
                                          types.data(), serials.data(), &count) == 0) {
            for (std::size_t i = 0; i < std::min<std::size_t>(count, kCapacity); ++i) {
                if (addresses[i] != core.Address()) continue;
                core.SetDeviceType(types[i]);
                core.ReadDeviceConfig();
                break;
            }
        }
    }
    return core.IsConnected();
}

QString CommandSession::LinkText() const {
    const AppState& state = core_->State();
    return QStringLiteral("COM%1, ").arg(static_cast<int>(state.comport)) +
           ProbeSettingsText(state.Address, state.BaudRateCode, state.Parity, state.ActiveProtocol);
}

}  // namespace q8::cli

namespace q8::cli {

QString CommandSession::SearchText() const {
    const UpdaterCore& core = *core_;
    QStringList framings;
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
    const int address = core.Address() == 0 ? kModbusFirstAddress : core.Address();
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
                      core.State().BaudRateCode, core.State().Parity, core.ActiveProtocol()) +
                  QStringLiteral("), then ")
            : QString();
    QString text = QStringLiteral("Tried on %1: %2framing %3; baud %4; parity %5; address %6.")
                       .arg(where, stored, framings.join(QStringLiteral(", ")),
                            rates.join(QStringLiteral(", ")), parities.join(QStringLiteral(", ")),
                            addresses.join(QStringLiteral(", ")));
    QStringList widen;
    if (!core.ScanProtocol(kStandard) || !core.ScanProtocol(kModbus)) {
        widen << QStringLiteral("--protocol standard,modbus");
    }
    widen << QStringLiteral("--address N (a Modbus device at another address, 1 to 247)");
    if (!core.ScanAllAddress()) {
        widen << QStringLiteral("--all-addresses (Modbus 127 and 1 to 100)");
    }
    if (!untriedRates.isEmpty()) {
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

}  // namespace q8::cli
