// The roll call: which devices answer at the connected settings, and whether the stored address
// is one of them.
#include <algorithm>
#include <array>

#include "core/fault_report.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

constexpr std::uint8_t kAnyDeviceAddress = 126;
constexpr std::uint8_t kRollCallCapacity = 63;  // one less than the arrays hold
constexpr std::size_t kRollCallArraySize = 64;

}  // namespace

bool UpdaterCore::UpdateListOfDeviceAddresses() {
    bool anyAnswer = false;
    const bool ran =
        RunReportingFaults(log_, QStringLiteral("Error in UpdateListOfDeviceAddresses() : "), [&] {
            std::uint8_t count = kRollCallCapacity;
            std::array<std::uint8_t, kRollCallArraySize> addresses{};
            std::array<std::uint8_t, kRollCallArraySize> deviceTypes{};
            std::array<std::uint32_t, kRollCallArraySize> serialNumbers{};

            (void)library_.Purge(state_.comport);
            const std::uint8_t target =
                state_.StandardModeChecked ? kAnyDeviceAddress : state_.Address;
            const Q8StatusCode status =
                library_.Q8_PingAddress(state_.comport, target, addresses.data(),
                                        deviceTypes.data(), serialNumbers.data(), &count);

            // A failed ping leaves the count at the capacity it was given: only a ping that
            // succeeded tells who answered.
            const std::size_t answers =
                status == 0 ? std::min<std::size_t>(count, kRollCallArraySize) : 0;
            bool found = false;
            for (std::size_t i = 0; i < answers; ++i) {
                // Only answers with an entry in the list (the last one, "Scan", excluded).
                for (qsizetype entry = 0; entry + 1 < state_.AddressListEntries.size(); ++entry) {
                    if (state_.AddressListEntries.at(entry) != QString::number(addresses[i])) {
                        continue;
                    }
                    if (state_.Address == addresses[i]) {
                        state_.DeviceType = deviceTypes[i];
                        found = true;
                    }
                }
            }
            // The stored address did not answer: take the first device that did.
            if (answers > 0 && !found && addresses[0] > 0) {
                const qsizetype entry =
                    state_.AddressListEntries.indexOf(QString::number(addresses[0]));
                if (entry >= 0) SelectAddressEntry(static_cast<int>(entry));
                state_.Address = addresses[0];
            }
            anyAnswer = answers > 0;
            state_.IsConnected = anyAnswer;
        });
    return ran && anyAnswer;
}

}  // namespace q8
