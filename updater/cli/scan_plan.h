// Where and how q8ctl's connection step looks for a device: the port (or every port), the link
// stored in the updater's settings file, tried first on one port, and the framings, rates,
// parities and addresses the scan options allow, narrowed by the link options given.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/link_options.h"
#include "core/stored_settings.h"
#include "device/addresses_to_try.h"
#include "device/link_settings.h"

namespace q8::cli {

struct ScanPlan {
    std::uint8_t comport = 1;  // 1..254 one port; 0 or 255 every port
    LinkSettings stored;       // the stored link; its address is the one asked for in Modbus
    std::array<bool, kScanOptionCount> framings{};
    std::array<bool, kScanOptionCount> rates{};
    std::array<bool, kScanOptionCount> parities{};
    bool allAddresses = false;
    // The address the updater's address list shows: an entry of it (1 to 100, 127), or an
    // address it has no entry for (101 to 247 but 126 and 127) kept as it was given or stored.
    // A device found at another address the list has no entry for is taken at the list's first.
    std::uint8_t listAddress = kRestartAddress;

    bool OnePort() const { return comport >= 1 && comport <= kLastOnePort; }
    bool Allows(Framing framing) const { return At(framings, Code(framing)); }
    bool Allows(BaudRate rate) const { return At(rates, Code(rate)); }
    bool Allows(Parity parity) const { return At(parities, Code(parity)); }

    static constexpr int kLastOnePort = 254;

  private:
    static bool At(const std::array<bool, kScanOptionCount>& options, std::int32_t code) {
        return code >= 0 && code < kScanOptionCount && options[static_cast<std::size_t>(code)];
    }
};

// Whether the updater's address list has an entry for the address (1 to 100 and 127).
bool ListedAddress(int address);

// The plan of the stored settings with the options applied: --protocol, --baud and --parity
// replace the scan options, --address is the address asked for (alone), --all-addresses asks for
// 127 and 1 to 100, --port or --all-ports the port. Throws std::invalid_argument for a bad value.
ScanPlan PlanOf(const StoredSettings& stored, const LinkOptions& options);

// The bad --protocol, --baud or --parity value, as std::invalid_argument; before anything else.
void CheckLinkValues(const LinkOptions& options);

// What a step that found nothing tried on the plan (framings, rates, parities, addresses) and
// the options that widen the search.
QString SearchText(const ScanPlan& plan);

}  // namespace q8::cli
