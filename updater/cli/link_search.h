// The search over every setting and the remembered links, for the parts of q8ctl that hold the
// updater's core. Its links cross here as library codes (LinkCodes), so that this header needs
// neither the core's nor the device layer's link type.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cli/link_options.h"
#include "core/device_library_api.h"

namespace q8::cli {

struct LinkCodes {
    std::uint8_t address = 0;
    std::int32_t protocol = 0;
    std::int32_t baudCode = 0;
    std::int32_t parity = 0;
};

// The codes the search may try of each setting; an empty list allows every code.
struct SearchChoice {
    std::vector<int> protocols;
    std::vector<int> bauds;
    std::vector<int> parities;
};

struct PortSearch {
    enum class Outcome { Found, NothingAnswered, PortNotOpened, Stopped };
    Outcome outcome = Outcome::NothingAnswered;
    LinkCodes link;                       // Found: the setting and the device's address
    std::vector<std::uint8_t> addresses;  // Found: every address that answered
    int probes = 0;
    std::uint64_t floorMs = 0;  // the sum of the probes' answer windows, attempt by attempt
    QString text;  // not Found: what was tried and why nothing was found; Found by a roll call
                   // of several devices: which they are and which is used
};

// The codes --protocol, --baud and --parity allow (empty lists: every one).
SearchChoice SearchChoiceOf(const LinkOptions& options);

// Whether any option narrows the link (--protocol, --baud, --parity, --address,
// --all-addresses).
bool LinkGiven(const LinkOptions& options);

// Searches the port (see device/device_search.h) over the settings the choice allows.
PortSearch SearchPort(DeviceLibraryApi& library, std::uint8_t port, const SearchChoice& choice,
                      const std::function<bool()>& keepGoing);

// The link remembered for the device path's port, and remembering one (cli/remembered_links.h).
std::optional<LinkCodes> RememberedLinkOf(const QString& devicePath);
// quiet: the file was read in this command already (a damaged one was noted then).
void RememberLinkOf(const QString& devicePath, const LinkCodes& link, bool quiet);

}  // namespace q8::cli
