/*
 * Searches one port over the link settings the options allow and turns the result into values and
 * text for the caller. The parsed options become a SearchChoice, SearchPort expands that into a
 * list of concrete settings and hands it to SearchForDevice, and the probes and addresses that
 * come back fill a PortSearch. Nothing is kept between calls. An empty list in a choice means no
 * restriction, so option values have to be checked before they get here.
 */
#include "cli/port_search.h"

#include <QStringList>
#include <algorithm>

#include "device/device_search.h"

namespace q8::cli {

namespace {

// An empty list allows everything, so an option that was not given needs no case of its own.
template <typename Setting>
bool Allows(const std::vector<Setting>& allowed, Setting setting) {
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), setting) != allowed.end();
}

// Keeps the order of EverySetting, whatever order the options were given in. A setting has to pass
// all three lists: with one rate named and the other lists empty, every framing and parity at that
// rate remains.
std::vector<LinkSettings> SettingsOf(const SearchChoice& choice) {
    std::vector<LinkSettings> settings;
    for (const LinkSettings& setting : EverySetting()) {
        if (Allows(choice.framings, setting.framing) && Allows(choice.rates, setting.baudRate) &&
            Allows(choice.parities, setting.parity)) {
            settings.push_back(setting);
        }
    }
    return settings;
}

QString SettingText(const LinkSettings& setting) {
    return QStringLiteral("%1, %2, %3")
        .arg(Text(setting.baudRate), Text(setting.parity), Text(setting.framing));
}

// Called for every outcome but Found. The lists come from the probes made, not from the settings
// asked for, so a search that was stopped early names only what it tried.
QString NothingFoundText(const SearchResult& result, int port) {
    const QString where = QStringLiteral("COM%1").arg(port);
    if (result.outcome == SearchResult::Outcome::PortNotOpened) {
        return QStringLiteral(
                   "the search over every setting stopped: %1 could not be opened "
                   "(status %2)")
            .arg(where)
            .arg(result.openStatus);
    }
    QStringList framings;
    QStringList rates;
    QStringList parities;
    // Many probes share a framing, rate or parity; each is named once, in the order first tried.
    const auto add = [](QStringList& list, const QString& text) {
        if (!list.contains(text)) list << text;
    };
    for (const SearchProbe& probe : result.probes) {
        add(framings, Text(probe.setting.framing));
        add(rates, Text(probe.setting.baudRate));
        add(parities, Text(probe.setting.parity));
    }
    return QStringLiteral(
               "the search over every setting found no device on %1: %2 settings tried (framing "
               "%3; baud %4; parity %5), each with one identity read to the any-device address "
               "126")
        .arg(where)
        .arg(result.probes.size())
        .arg(framings.join(QStringLiteral(", ")), rates.join(QStringLiteral(", ")),
             parities.join(QStringLiteral(", ")));
}

QString SeveralDevicesText(const SearchResult& result, int port) {
    QStringList addresses;
    for (const std::uint8_t address : result.addresses) addresses << QString::number(address);
    return QStringLiteral(
               "several devices answer on COM%1 at %2: addresses %3; address %4 is used (name "
               "another with --address)")
        .arg(port)
        .arg(SettingText(result.link), addresses.join(QStringLiteral(", ")))
        .arg(result.link.address);
}

// NothingAnswered leaves the switch for the return below it, so the function returns a value on
// every path without a default label that would hide a new enumerator from compiler warnings.
PortSearch::Outcome OutcomeOf(SearchResult::Outcome outcome) {
    switch (outcome) {
        case SearchResult::Outcome::Found:
            return PortSearch::Outcome::Found;
        case SearchResult::Outcome::PortNotOpened:
            return PortSearch::Outcome::PortNotOpened;
        case SearchResult::Outcome::Stopped:
            return PortSearch::Outcome::Stopped;
        case SearchResult::Outcome::NothingAnswered:
            break;
    }
    return PortSearch::Outcome::NothingAnswered;
}

// The settings the option's values name (a bad value was refused before the search).
template <typename Setting>
std::vector<Setting> SettingsNamed(const std::vector<std::string>& values,
                                   std::optional<int> (*code)(const std::string&)) {
    std::vector<Setting> settings;
    for (const std::string& value : values) {
        // A value without a code is dropped. If that emptied the list, it would allow every
        // setting instead of none, which is why bad values must be refused earlier. The code is
        // cast directly, so it has to be the enumerator's own number.
        if (const auto c = code(value)) settings.push_back(static_cast<Setting>(*c));
    }
    return settings;
}

}  // namespace

SearchChoice SearchChoiceOf(const LinkOptions& options) {
    return {SettingsNamed<Framing>(options.protocols, &ProtocolCode),
            SettingsNamed<BaudRate>(options.bauds, &BaudRateCode),
            SettingsNamed<Parity>(options.parities, &ParityCode)};
}

// An address of 0 does not count as given.
bool LinkGiven(const LinkOptions& options) {
    return !options.protocols.empty() || !options.bauds.empty() || !options.parities.empty() ||
           options.address > 0 || options.allAddresses;
}

PortSearch SearchPort(DeviceLibraryApi& library, std::uint8_t port, const SearchChoice& choice,
                      const std::function<bool()>& keepGoing) {
    const SearchResult result = SearchForDevice(library, port, SettingsOf(choice), keepGoing);
    PortSearch search;
    search.outcome = OutcomeOf(result.outcome);
    search.probes = static_cast<int>(result.probes.size());
    search.floorMs = result.FloorMs();
    search.addresses = result.addresses;
    // The link is filled in only when a device was found; otherwise it keeps its defaults and must
    // not be used. A single device leaves the text empty, so a text next to Found means that
    // several answered.
    if (result.Found()) {
        search.link = result.link;
        if (result.addresses.size() > 1) search.text = SeveralDevicesText(result, port);
    } else {
        search.text = NothingFoundText(result, port);
    }
    return search;
}

}  // namespace q8::cli
