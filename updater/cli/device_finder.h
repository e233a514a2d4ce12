// How a q8ctl command finds its device at its first connection: with link options given, the
// connection step over them as they are; without any, the link remembered for the port, then
// the updater's stored settings (the connection step over the settings file's scan options),
// then the search over every setting (cli/link_search.h). --all-settings goes to the search at
// once, over the settings --protocol, --baud and --parity leave. Whatever found the device, the
// connection step confirms it at that link, so that everything printed is what the connection
// step reports.
#pragma once

#include <array>

#include "cli/core_session.h"
#include "cli/link_options.h"
#include "cli/link_search.h"

namespace q8::cli {

// The stored settings and scan options of a core, to put back after one link was tried.
struct ScanChoice {
    std::int32_t baudRateCode = 0;
    std::int32_t protocol = 0;
    std::int32_t parity = 0;
    std::uint8_t address = 0;
    bool allAddresses = false;
    bool specificAddress = false;
    std::array<bool, kScanOptionCount> protocols{};
    std::array<bool, kScanOptionCount> rates{};
    std::array<bool, kScanOptionCount> parities{};
};
ScanChoice SaveScanChoice(const UpdaterCore& core);
void RestoreScanChoice(UpdaterCore& core, const ScanChoice& choice);

// Points the core's next connection step at this one link, as --protocol, --baud, --parity and
// --address naming it would.
void PointCoreAt(UpdaterCore& core, const LinkCodes& link);

}  // namespace q8::cli
