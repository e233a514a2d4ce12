// The fast transfer as the update runs it (opt-in): before the backup and the flash steps, and
// again once the freshly restarted device answers at 9600, device and link go to the fastest rate
// the line carries; a first half that stops before the erase puts the device's rate back; every
// change is written to the journal, where a resume looks for the device first. The rate the
// device had comes back at the end with the rest of its link settings.
#include "core/code_texts.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

QString RateCaption(std::int32_t code) {
    return BaudRateCaption(code);
}

// A rate of the transfer (a library code, 0..4) as the link's setting.
BaudRate RateOfTransfer(std::int32_t code) {
    return static_cast<BaudRate>(code);
}

}  // namespace

bool UpdateProcedure::RaiseRateForTransfer() {
    const LinkSettings link = connection_.Link();
    const std::uint8_t port = connection_.Port();
    transferBaseBaudCode_ = Code(link.baudRate);
    transferBaudCode_ = -1;
    const std::optional<std::int32_t> fastest = fastestTransferRate_;
    if (!fastest) return true;
    const std::vector<std::int32_t> rates = TransferRatesFrom(*fastest, Code(link.baudRate));
    if (rates.empty()) return true;  // the device is as fast already

    const TransferRateResult result = RaiseTransferRate(connection_.Library(), port, link, rates);
    transferRate_ = result;
    if (result.deviceLost) {
        // Only a line that carries nothing back at the faster rate, and not even the request to
        // leave it, gets here; the device listens at that rate, so that is where to look.
        TakeLink(link.framing, RateOfTransfer(result.baudRateCode), link.parity);
        transferBaudCode_ = result.baudRateCode;
        connection_.SetConnected(false);
        JournalTransferRate();
        Log(QStringLiteral("The line did not carry %1 baud, and the device did not come "
                           "back to %2: it may be listening at %1. The update stops.")
                .arg(RateCaption(result.failedBaudRateCode), Text(link.baudRate)));
        return false;
    }
    if (result.changed) {
        TakeLink(link.framing, RateOfTransfer(result.baudRateCode), link.parity);
        transferBaudCode_ = result.baudRateCode;
        host_.ShowLinkSettings();
    }
    // One line: what was tried and where the update goes on.
    if (result.fellBack) {
        Log(QStringLiteral("The line did not carry %1 baud; the update goes on at %2.")
                .arg(RateCaption(result.failedBaudRateCode),
                     result.changed
                         ? RateCaption(result.baudRateCode) + QStringLiteral(" baud")
                         : QStringLiteral("the original rate (%1)").arg(Text(link.baudRate))));
    } else if (result.changed) {
        Log(QStringLiteral("Changed baud rate to %1 for the transfer.")
                .arg(RateCaption(result.baudRateCode)));
    }
    return true;
}

void UpdateProcedure::RaiseFreshDevice() {
    if (!freshRaisePending_ || !connection_.Connected()) return;
    freshRaisePending_ = false;
    RaiseRateForTransfer();
    JournalTransferRate();
}

void UpdateProcedure::PutBackTransferRate() {
    if (transferBaudCode_ < 0 || transferBaseBaudCode_ < 0) return;
    const LinkSettings link = connection_.Link();
    const TransferRateResult result =
        ReturnToRate(connection_.Library(), connection_.Port(), link, transferBaseBaudCode_);
    transferRate_ = result;
    if (result.changed) {
        TakeLink(link.framing, RateOfTransfer(result.baudRateCode), link.parity);
        transferBaudCode_ = -1;
        host_.ShowLinkSettings();
        Log(QStringLiteral("Changed baud rate back to %1.").arg(RateCaption(result.baudRateCode)));
    } else {
        if (result.deviceLost) connection_.SetConnected(false);
        Log(QStringLiteral("Failed to change baud rate back to %1. %2")
                .arg(RateCaption(transferBaseBaudCode_), StatusText(result.failedStatus)));
    }
    JournalTransferRate();
}

void UpdateProcedure::JournalTransferRate() {
    if (!journal_ || journalPath_.isEmpty()) return;
    journal_->transferBaudRateCode =
        transferBaudCode_ >= 0 ? std::optional<std::int32_t>(transferBaudCode_) : std::nullopt;
    const QString error = WriteJournalFile(*journal_);
    if (!error.isEmpty()) {
        Log(QStringLiteral("Failed to note the baud rate in the calibration backup ") +
            journalPath_ + QStringLiteral(": ") + error);
    }
}

}  // namespace q8
