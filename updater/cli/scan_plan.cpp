#include "cli/scan_plan.h"

#include <QStringList>
#include <stdexcept>

#include "core/code_texts.h"
#include "device/port_diagnosis.h"

namespace q8::cli {

namespace {

using Options = std::array<bool, kScanOptionCount>;

Options Choice(const std::vector<std::string>& values,
               std::optional<int> (*code)(const std::string&), const char* option,
               const char* choices) {
    Options enabled{};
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

Options Protocols(const LinkOptions& options) {
    return Choice(options.protocols, &ProtocolCode, "--protocol", "standard, modbus");
}
Options Bauds(const LinkOptions& options) {
    return Choice(options.bauds, &BaudRateCode, "--baud", "115200, 57600, 38400, 19200, 9600");
}
Options Parities(const LinkOptions& options) {
    return Choice(options.parities, &ParityCode, "--parity", "none, odd, even, mark, space");
}

bool Unlisted(int address) {
    return address > kLastStandardAddress && address <= kLastModbusAddress &&
           address != kAnyDeviceAddress && address != kRestartAddress;
}

// The stored address as the address list takes it: an address it has an entry for, or one it
// keeps as typed; any other (0, 126) is its entry 127.
std::uint8_t ListAddress(std::uint8_t stored) {
    return ListedAddress(stored) || Unlisted(stored) ? stored : kRestartAddress;
}

QString ProbeText(const LinkSettings& link) {
    return ProbeSettingsText(link.address, Code(link.baudRate), Code(link.parity),
                             Code(link.framing));
}

}  // namespace

bool ListedAddress(int address) {
    return (address >= 1 && address <= kLastStandardAddress) || address == kRestartAddress;
}

void CheckLinkValues(const LinkOptions& options) {
    (void)Protocols(options);
    (void)Bauds(options);
    (void)Parities(options);
}

ScanPlan PlanOf(const StoredSettings& stored, const LinkOptions& options) {
    ScanPlan plan;
    plan.comport = stored.comport;
    plan.stored = {ListAddress(stored.Address), static_cast<Framing>(stored.ActiveProtocol),
                   static_cast<BaudRate>(stored.BaudRateCode), static_cast<Parity>(stored.Parity)};
    plan.framings = options.protocols.empty() ? stored.ScanProtocol : Protocols(options);
    plan.rates = options.bauds.empty() ? stored.ScanBaudRate : Bauds(options);
    plan.parities = options.parities.empty() ? stored.ScanParity : Parities(options);
    plan.allAddresses = stored.ScanAllAddress;
    if (options.address > 0) {
        plan.stored.address = static_cast<std::uint8_t>(options.address);
        plan.allAddresses = false;
    }
    // As if typed into the window's address box: an address the list has no entry for is kept
    // once the device answers there, not replaced by the list's first entry.
    plan.listAddress = plan.stored.address;
    if (options.allAddresses) plan.allAddresses = true;
    return plan;
}

QString SearchText(const ScanPlan& plan) {
    QStringList framings;
    for (const Framing framing : kFramings) {
        if (plan.Allows(framing))
            framings << ProtocolText(static_cast<std::int16_t>(Code(framing)));
    }
    QStringList rates;
    QStringList untriedRates;
    for (const BaudRate rate : kBaudRates) {
        (plan.Allows(rate) ? rates : untriedRates) << BaudRateCaption(Code(rate));
    }
    QStringList parities;
    QStringList untriedParities;
    for (const Parity parity : kParities) {
        (plan.Allows(parity) ? parities : untriedParities) << ParityText(Code(parity));
    }
    const QString where =
        plan.OnePort() ? QStringLiteral("COM%1").arg(plan.comport) : QStringLiteral("every port");
    if (framings.isEmpty() || rates.isEmpty() || parities.isEmpty()) {
        return QStringLiteral(
                   "Nothing was tried on %1: the scan options allow no framing, rate or "
                   "parity; give --protocol, --baud and --parity.")
            .arg(where);
    }
    const int address = plan.stored.address == 0 ? kRestartAddress : plan.stored.address;
    QStringList addresses;
    if (plan.Allows(Framing::Standard)) addresses << QStringLiteral("126 (Standard: any device)");
    if (plan.Allows(Framing::Modbus)) {
        addresses << (plan.allAddresses ? QStringLiteral("127 and 1 to 100 (Modbus)")
                                        : QStringLiteral("%1 (Modbus)").arg(address));
    }
    // The stored settings are tried first on one port, with the any-device address when they
    // are Standard.
    LinkSettings first = plan.stored;
    if (first.framing == Framing::Standard) first.address = kAnyDeviceAddress;
    const QString stored = plan.OnePort() ? QStringLiteral("the stored settings (") +
                                                ProbeText(first) + QStringLiteral("), then ")
                                          : QString();
    QString text = QStringLiteral("Tried on %1: %2framing %3; baud %4; parity %5; address %6.")
                       .arg(where, stored, framings.join(QStringLiteral(", ")),
                            rates.join(QStringLiteral(", ")), parities.join(QStringLiteral(", ")),
                            addresses.join(QStringLiteral(", ")));
    QStringList widen;
    if (!plan.Allows(Framing::Standard) || !plan.Allows(Framing::Modbus)) {
        widen << QStringLiteral("--protocol standard,modbus");
    }
    widen << QStringLiteral("--address N (a Modbus device at another address, 1 to 247)");
    if (!plan.allAddresses) {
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
