// The fast transfer as the update runs it (opt-in): before the backup and the flash steps, and
// again once the freshly restarted device answers at 9600, device and link go to the fastest rate
// the line carries; a first half that stops before the erase puts the device's rate back; every
// change is written to the journal, where a resume looks for the device first. The rate the
// device had comes back at the end with the rest of its link settings.
#include "core/code_texts.h"
#include "core/updater_core.h"

namespace q8 {

namespace {

QString Caption(std::int32_t code) {
    return BaudRateCaption(code);
}

}  // namespace

void UpdaterCore::SetFastTransfer(bool on, std::int32_t fastestBaudCode) {
    state_.FastTransfer = on;
    state_.FastestTransferBaudCode = fastestBaudCode;
}

void UpdaterCore::LookFirstAt(std::int32_t baudRateCode, std::int32_t protocol,
                              std::int32_t parity) {
    state_.BaudRateCode = baudRateCode;
    state_.ActiveProtocol = protocol;
    state_.Parity = parity;
}

bool UpdaterCore::RaiseRateForTransfer() {
    state_.TransferBaseBaudCode = state_.BaudRateCode;
    state_.TransferBaudCode = -1;
    if (!state_.FastTransfer) return true;
    const std::vector<std::int32_t> rates =
        TransferRatesFrom(state_.FastestTransferBaudCode, state_.BaudRateCode);
    if (rates.empty()) return true;  // the device is as fast already

    const TransferLink link{state_.BaudRateCode, state_.ActiveProtocol, state_.Parity};
    const TransferRateResult result =
        RaiseTransferRate(library_, state_.comport, state_.Address, link, rates);
    transferRate_ = result;
    if (result.deviceLost) {
        // Only a line that carries nothing back at the faster rate, and not even the request to
        // leave it, gets here; the device listens at that rate, so that is where to look.
        state_.BaudRateCode = result.baudRateCode;
        state_.TransferBaudCode = result.baudRateCode;
        state_.IsConnected = false;
        JournalTransferRate();
        LogActivity(QStringLiteral("The line did not carry %1 baud, and the device did not come "
                                   "back to %2: it may be listening at %1. The update stops.")
                        .arg(Caption(result.failedBaudRateCode), Caption(link.baudRateCode)));
        return false;
    }
    if (result.changed) {
        state_.BaudRateCode = result.baudRateCode;
        state_.TransferBaudCode = result.baudRateCode;
        ShowBaudRateMark(state_.BaudRateCode);
        ShowPortStatus();
    }
    // One line: what was tried and where the update goes on.
    if (result.fellBack) {
        LogActivity(QStringLiteral("The line did not carry %1 baud; the update goes on at %2.")
                        .arg(Caption(result.failedBaudRateCode),
                             result.changed ? Caption(result.baudRateCode) + QStringLiteral(" baud")
                                            : QStringLiteral("the original rate (%1)")
                                                  .arg(Caption(link.baudRateCode))));
    } else if (result.changed) {
        LogActivity(QStringLiteral("Changed baud rate to %1 for the transfer.")
                        .arg(Caption(result.baudRateCode)));
    }
    return true;
}

void UpdaterCore::RaiseFreshDevice() {
    if (!freshRaisePending_ || !state_.IsConnected) return;
    freshRaisePending_ = false;
    RaiseRateForTransfer();
    JournalTransferRate();
}

void UpdaterCore::PutBackTransferRate() {
    if (state_.TransferBaudCode < 0 || state_.TransferBaseBaudCode < 0) return;
    const TransferLink link{state_.BaudRateCode, state_.ActiveProtocol, state_.Parity};
    const TransferRateResult result =
        ReturnToRate(library_, state_.comport, state_.Address, link, state_.TransferBaseBaudCode);
    transferRate_ = result;
    if (result.changed) {
        state_.BaudRateCode = result.baudRateCode;
        state_.TransferBaudCode = -1;
        ShowBaudRateMark(state_.BaudRateCode);
        ShowPortStatus();
        LogActivity(
            QStringLiteral("Changed baud rate back to %1.").arg(Caption(result.baudRateCode)));
    } else {
        if (result.deviceLost) state_.IsConnected = false;
        LogActivity(
            QStringLiteral("Failed to change baud rate back to %1. %2")
                .arg(Caption(state_.TransferBaseBaudCode), StatusText(result.failedStatus)));
    }
    JournalTransferRate();
}

void UpdaterCore::JournalTransferRate() {
    if (!journal_ || state_.UpdateJournalPath.isEmpty()) return;
    journal_->transferBaudRateCode = state_.TransferBaudCode >= 0
                                         ? std::optional<std::int32_t>(state_.TransferBaudCode)
                                         : std::nullopt;
    const QString error = JournalWriterInUse()(state_.UpdateJournalPath, JournalText(*journal_));
    if (!error.isEmpty()) {
        LogActivity(QStringLiteral("Failed to note the baud rate in the calibration backup ") +
                    state_.UpdateJournalPath + QStringLiteral(": ") + error);
    }
}

}  // namespace q8
