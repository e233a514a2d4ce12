// One probe of the connection step, and the reconnect at the current settings.
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/probe_line.h"

namespace q8 {

bool UpdaterCore::TestConnection(std::uint16_t port, std::uint8_t address, std::int32_t baudCode,
                                 std::int32_t parity, std::int32_t protocol, bool& KeepScanning) {
    bool answered = false;
    KeepScanning = false;
    const auto portNumber = static_cast<std::uint8_t>(port & 0xFFU);
    // A code crosses as it is, also one that names no setting (a settings file may say
    // Protocol=2): its text refuses it.
    const LinkSettings link{address, static_cast<Framing>(protocol),
                            static_cast<BaudRate>(baudCode), static_cast<Parity>(parity)};
    RunReportingFaults(log_, ProbeFaultPrefix(port), [&] {
        LogActivity(ProbeLine(port, link));
        // Only the status matters here; the angles are read again by the live readout. The port
        // stays open with these settings either way.
        const ProbeOutcome outcome = connection_.Probe(portNumber, link);
        const QString settings = ProbeSettingsText(address, baudCode, parity, protocol);
        if (!outcome.opened()) {
            // the port could not be opened: nothing more on this port
            RecordProbe(port, settings, outcome.openStatus, outcome.readStatus, false);
            return;
        }
        KeepScanning = true;
        answered = outcome.answered();
        RecordProbe(port, settings, 0, outcome.readStatus, outcome.bytesWithoutFrame);
    });
    return answered;
}

void UpdaterCore::Reconnect() {
    bool keepScanning = false;  // nobody looks at it here
    connection_.SetConnected(
        TestConnection(connection_.Port(), connection_.Address(), Code(connection_.Link().baudRate),
                       Code(connection_.Link().parity), ActiveProtocol(), keepScanning));
}

}  // namespace q8
