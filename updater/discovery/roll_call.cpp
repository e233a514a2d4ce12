// The roll call of the connected settings in the window's state: which devices answer, and
// whether the stored address is one of them.
#include "device/roll_call.h"

#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/link_settings.h"

namespace q8 {

bool UpdaterCore::UpdateListOfDeviceAddresses(std::uint8_t addressAskedFor) {
    bool anyAnswer = false;
    const bool ran =
        RunReportingFaults(log_, QStringLiteral("Error in UpdateListOfDeviceAddresses() : "), [&] {
            const bool anyDevice = state_.StandardModeChecked;
            const RollCallResult roll =
                CallTheRoll(library_, connection_.Port(),
                            anyDevice ? kAnyDeviceAddress : connection_.Address(), addressAskedFor);
            const std::vector<RollCallAnswer>& answers = roll.answers;
            bool found = false;
            for (const RollCallAnswer& answer : answers) {
                // Only answers with an entry in the list (the last one, "Scan", excluded).
                for (qsizetype entry = 0; entry + 1 < state_.AddressListEntries.size(); ++entry) {
                    if (state_.AddressListEntries.at(entry) != QString::number(answer.address)) {
                        continue;
                    }
                    if (connection_.Address() == answer.address) {
                        connection_.SetDeviceType(answer.deviceType);
                        found = true;
                    }
                }
            }
            // The stored address did not answer: take the first device that did, with the type
            // it answered with (the rescan the address choice asks for may never come before
            // the identity is read, and a type never read would match nothing).
            if (!answers.empty() && !found && answers.front().address > 0) {
                const qsizetype entry =
                    state_.AddressListEntries.indexOf(QString::number(answers.front().address));
                if (entry >= 0) SelectAddressEntry(static_cast<int>(entry));
                connection_.SetAddress(answers.front().address);
                connection_.SetDeviceType(answers.front().deviceType);
            }
            anyAnswer = !answers.empty();
            connection_.SetConnected(anyAnswer);
        });
    return ran && anyAnswer;
}

}  // namespace q8
