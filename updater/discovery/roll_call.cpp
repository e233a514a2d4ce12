// The roll call: which devices answer at the connected settings, and whether the stored address
// is one of them.
#include <QAction>
#include <QComboBox>
#include <array>

#include "core/fault_report.h"
#include "settings/main_window.h"
#include "settings/menu_marks.h"

namespace q8 {

namespace {

constexpr std::uint8_t kAnyDeviceAddress = 126;
constexpr std::uint8_t kRollCallCapacity = 63;  // one less than the arrays hold
constexpr std::size_t kRollCallArraySize = 64;

}  // namespace

bool frmFirmwareUpdater::UpdateListOfDeviceAddresses() {
    bool anyAnswer = false;
    const bool ran =
        RunReportingFaults(log_, QStringLiteral("Error in UpdateListOfDeviceAddresses() : "), [&] {
            std::uint8_t count = kRollCallCapacity;
            std::array<std::uint8_t, kRollCallArraySize> addresses{};
            std::array<std::uint8_t, kRollCallArraySize> deviceTypes{};
            std::array<std::uint32_t, kRollCallArraySize> serialNumbers{};

            (void)libraries_.Call(Q8UserApi::Purge, state_.comport);
            const std::uint8_t target = MenuChecked(ui_.mnuSettingsCommunicationsModeStandard)
                                            ? kAnyDeviceAddress
                                            : state_.Address;
            const Q8StatusCode status =
                libraries_.Call(Q8UserApi::Q8_PingAddress, state_.comport, target, addresses.data(),
                                deviceTypes.data(), serialNumbers.data(), &count);

            if (status == 0) {
                const std::size_t answers = std::min<std::size_t>(count, kRollCallArraySize);
                const QComboBox* list = ui_.cbAddress;
                bool found = false;
                for (std::size_t i = 0; i < answers; ++i) {
                    // Only answers with an entry in the list (the last one, "Scan", excluded).
                    for (int entry = 0; entry + 1 < list->count(); ++entry) {
                        if (list->itemText(entry) != QString::number(addresses[i])) continue;
                        if (state_.Address == addresses[i]) {
                            state_.DeviceType = deviceTypes[i];
                            found = true;
                        }
                    }
                }
                // The stored address did not answer: take the first device that did.
                if (answers > 0 && !found && addresses[0] > 0) {
                    const int entry = list->findText(QString::number(addresses[0]),
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
                    if (entry >= 0) SelectAddressEntry(entry);
                    state_.Address = addresses[0];
                }
            }
            // Connected when the count says someone answered, whatever the status.
            anyAnswer = count > 0;
            state_.IsConnected = anyAnswer;
        });
    return ran && anyAnswer;
}

}  // namespace q8
