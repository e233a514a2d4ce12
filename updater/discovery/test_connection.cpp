// One probe of the connection step, and the reconnect at the current settings.
#include "core/code_texts.h"
#include "core/fault_report.h"
#include "core/updater_core.h"
#include "device/angles_probe.h"

namespace q8 {

bool UpdaterCore::TestConnection(std::uint16_t port, std::uint8_t address, std::int32_t baudCode,
                                 std::int32_t parity, std::int32_t protocol, bool& KeepScanning) {
    bool answered = false;
    KeepScanning = false;
    const auto portNumber = static_cast<std::uint8_t>(port & 0xFFU);
    RunReportingFaults(
        log_, QStringLiteral("Failed to open port %1: ").arg(static_cast<int>(port)), [&] {
            LogActivity(QStringLiteral("Testing address %1 on COM%2, ")
                            .arg(static_cast<int>(address))
                            .arg(static_cast<int>(port)) +
                        BaudRateMenuCaption(baudCode) + QStringLiteral(", ") + ParityText(parity) +
                        QStringLiteral(", 8, 1, ") +
                        ProtocolText(static_cast<std::int16_t>(protocol)) + QStringLiteral("."));

            Q8StatusCode status = library_.Q8_InitCommSettingProtocolAndParity(
                portNumber, protocol, baudCode, static_cast<std::uint8_t>(parity));
            const QString settings = ProbeSettingsText(address, baudCode, parity, protocol);
            if (status != 0) {
                // the port could not be opened: nothing more on this port
                RecordProbe(port, settings, status, status, false);
                return;
            }
            KeepScanning = true;

            // Only the status matters here; the angles are read again by the live readout. The
            // second attempt sends the same request as a frame of its own, which also tells
            // whether bytes came back that made no valid reply.
            double angleX = 0, angleY = 0, angleZ = 0, temperature = 0;
            status = library_.Q8_GetAllAngles(portNumber, address, &angleX, &angleY, &angleZ,
                                              &temperature);
            bool bytesWithoutFrame = status == Q8_STATUS_BAD_CHECK;
            if (status != 0) {
                const AnglesProbeResult second =
                    SendAnglesProbe(library_, portNumber, address, protocol);
                status = second.status;
                bytesWithoutFrame = bytesWithoutFrame || status == Q8_STATUS_BAD_CHECK ||
                                    (status != 0 && second.bytesReceived > 0);
            }
            // The port stays open with these settings either way.
            answered = status == 0;
            RecordProbe(port, settings, 0, status, bytesWithoutFrame);
        });
    return answered;
}

void UpdaterCore::Reconnect() {
    bool keepScanning = false;  // nobody looks at it here
    state_.IsConnected = TestConnection(state_.comport, state_.Address, state_.BaudRateCode,
                                        state_.Parity, state_.ActiveProtocol, keepScanning);
}

}  // namespace q8
