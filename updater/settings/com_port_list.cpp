// The ports the scan settings dialog offers: those the link library can open.
#include <exception>

#include "core/updater_core.h"

namespace q8 {

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 254;
constexpr std::int32_t kProbeBaudCode = Code(BaudRate::B38400);  // Standard, no parity

}  // namespace

QStringList UpdaterCore::FillCOMPortList() {
    QStringList ports;
    QString fault;
    try {
        const bool wasConnected = state_.IsConnected;
        if (wasConnected) state_.Paused = true;
        for (int port = kFirstPort; port <= kLastPort; ++port) {
            const auto number = static_cast<std::uint8_t>(port);
            if (library_.Q8_InitComm(number, kProbeBaudCode) != 0) continue;
            ports << QString::number(port);
            // Only the device's own port stays open (the reconnect below re-opens it); the
            // others are let go so that other programs can still use them.
            if (number != state_.comport) library_.Q8_CloseComm(number);
        }
        if (wasConnected) {
            Reconnect();
            state_.Paused = false;
        }
        return ports;
    } catch (const std::exception& error) {
        fault = QString::fromUtf8(error.what());
    } catch (...) {
        fault = QStringLiteral("unknown fault");
    }
    view_.ShowMessage(QStringLiteral("Get COM Ports"),
                      QStringLiteral("Failed to get list of available COM ports. \r\n") + fault,
                      MessageIcon::Information);
    return ports;
}

}  // namespace q8
