// q8ctl's search over every setting of one port (device/device_search.h), narrowed by --protocol,
// --baud and --parity, with what it says: the settings tried when nothing answered, the devices
// of a roll call when several did.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "cli/link_options.h"
#include "core/device_library_api.h"
#include "device/link_settings.h"

namespace q8::cli {

// The settings the search may try of each kind; an empty list allows every one.
struct SearchChoice {
    std::vector<Framing> framings;
    std::vector<BaudRate> rates;
    std::vector<Parity> parities;
};

struct PortSearch {
    enum class Outcome { Found, NothingAnswered, PortNotOpened, Stopped };
    Outcome outcome = Outcome::NothingAnswered;
    LinkSettings link;                    // Found: the setting and the device's address
    std::vector<std::uint8_t> addresses;  // Found: every address that answered
    int probes = 0;
    std::uint64_t floorMs = 0;  // the sum of the probes' answer windows, attempt by attempt
    QString text;  // not Found: what was tried and why nothing was found; Found by a roll call
                   // of several devices: which they are and which is used
};

// The settings --protocol, --baud and --parity allow (empty lists: every one).
SearchChoice SearchChoiceOf(const LinkOptions& options);

// Whether any option narrows the link (--protocol, --baud, --parity, --address,
// --all-addresses).
bool LinkGiven(const LinkOptions& options);

// Searches the port (see device/device_search.h) over the settings the choice allows.
PortSearch SearchPort(DeviceLibraryApi& library, std::uint8_t port, const SearchChoice& choice,
                      const std::function<bool()>& keepGoing);

}  // namespace q8::cli
