// The update for a front end that has no refresh timer of its own (q8ctl): the connection steps
// around the procedure's halves. Between them the device restarts; the second half runs once a
// connection step has found it again.
#include "core/updater_core.h"

namespace q8 {

namespace {

constexpr int kConnectionSteps = 10;

}  // namespace

bool UpdaterCore::ConnectForUpdate(const std::function<bool()>& keepGoing) {
    // A connection may ask for a rescan (the roll call took another address).
    for (int step = 0; step < kConnectionSteps && keepGoing(); ++step) {
        if (connection_.Connected() && !state_.OkToScan) return true;
        state_.OkToScan = false;
        ScanForDevice();
    }
    return connection_.Connected() && !state_.OkToScan;
}

void UpdaterCore::CompleteUpdate(const std::function<bool()>& keepGoing) {
    while (state_.PendingRestoreAfterUpdate && keepGoing()) {
        if (!ConnectForUpdate(keepGoing)) continue;
        state_.PendingRestoreAfterUpdate = false;
        procedure_.FinishUpdate();
    }
}

void UpdaterCore::SetFastTransfer(bool on, std::int32_t fastestBaudCode) {
    state_.FastTransfer = on;
    state_.FastestTransferBaudCode = fastestBaudCode;
    OfferFastTransfer();
}

void UpdaterCore::LookFirstAt(std::int32_t baudRateCode, std::int32_t protocol,
                              std::int32_t parity) {
    connection_.SetLink({connection_.Address(), static_cast<Framing>(protocol),
                         static_cast<BaudRate>(baudRateCode), static_cast<Parity>(parity)});
}

void UpdaterCore::OfferFastTransfer() {
    procedure_.SetFastTransfer(state_.FastTransfer
                                   ? std::optional<std::int32_t>(state_.FastestTransferBaudCode)
                                   : std::nullopt);
}

}  // namespace q8
