#include "update/transfer_rate.h"

#include "device/q8_device.h"

namespace q8 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kSlowestCode = Code(kBaudRates.back());
// Two reads in a row must succeed and agree; a third is allowed for the one frame a device or a
// port may lose right after the switch.
constexpr int kConfirmReads = 2;
constexpr int kConfirmAttempts = 3;
// The way back is sent this often at the new rate: a line that garbles a rate still lets a
// request through now and then.
constexpr int kReturnAttempts = 3;
// Two replies from different devices, or a read that never came: the expected data was not
// received.
constexpr Q8StatusCode kNotReceived = 136;

bool IsRateCode(std::int32_t code) {
    return code >= 0 && code <= kSlowestCode;
}

struct StepOutcome {
    TransferRateStep step = TransferRateStep::None;
    Q8StatusCode status = 0;
    bool ok() const { return step == TransferRateStep::None; }
};

// Opens the host port at the rate with the link's framing and parity.
Q8StatusCode OpenAt(Q8Device& device, const LinkSettings& link, std::int32_t code) {
    return device.OpenLink(Code(link.framing), code, Code(link.parity)).status;
}

// Two identity reads that succeed and name the same serial number: the line carries the rate.
Q8StatusCode ConfirmLink(Q8Device& device) {
    std::int32_t serialSeen = 0;  // of the run of good reads (good > 0)
    int good = 0;
    Q8StatusCode last = 0;
    for (int attempt = 0; attempt < kConfirmAttempts && good < kConfirmReads; ++attempt) {
        const DeviceRead<DeviceIdentity> identity = device.ReadIdentity();
        last = identity.result.status;
        const std::int32_t serial = identity.value.serialNumber;
        if (last != 0 || (good > 0 && serialSeen != serial)) {
            // A failed read or a reply that disagrees breaks the run of good reads.
            good = 0;
            if (last == 0) last = kNotReceived;
            // Not enough reads left for a run of good ones: the line does not carry the rate.
            if (kConfirmAttempts - attempt - 1 < kConfirmReads) break;
            continue;
        }
        serialSeen = serial;
        ++good;
    }
    return good >= kConfirmReads ? 0 : (last == 0 ? kNotReceived : last);
}

// The device told to change to code, and the host moved with it.
StepOutcome ChangeRate(Q8Device& device, const LinkSettings& link, std::int32_t code) {
    const Q8StatusCode status = device.SetBaudRate(code).status;
    if (status != 0) return {TransferRateStep::Change, status};
    // The library leaves the host without parity: a link with parity is opened again with it.
    if (link.parity != Parity::None) {
        const Q8StatusCode reopened = OpenAt(device, link, code);
        if (reopened != 0) return {TransferRateStep::Reopen, reopened};
    }
    return {};
}

// Device and host from code back to the link's own rate. The device may or may not have taken
// the last request, so after each try the link's rate is checked.
StepOutcome ReturnFrom(Q8Device& device, const LinkSettings& link, std::int32_t code) {
    StepOutcome outcome{TransferRateStep::Return, 0};
    for (int attempt = 0; attempt < kReturnAttempts; ++attempt) {
        // The host at the rate the device is believed to listen at.
        if (const Q8StatusCode opened = OpenAt(device, link, code); opened != 0) {
            return {TransferRateStep::Return, opened};
        }
        const Q8StatusCode sent = device.SetBaudRate(Code(link.baudRate)).status;
        // Whatever the answer, the device may be back: the host goes there and asks.
        if (const Q8StatusCode opened = OpenAt(device, link, Code(link.baudRate)); opened != 0) {
            return {TransferRateStep::Return, opened};
        }
        const Q8StatusCode confirmed = ConfirmLink(device);
        if (confirmed == 0) return {};
        outcome = sent != 0 ? StepOutcome{TransferRateStep::Return, sent}
                            : StepOutcome{TransferRateStep::ReturnConfirm, confirmed};
    }
    return outcome;
}

// One rate tried from the link's rate: changed and confirmed, or put back.
struct Attempt {
    StepOutcome failure;  // ok(): the link runs at the new rate
    bool lost = false;    // the device could not be brought back
};

Attempt TryRate(Q8Device& device, const LinkSettings& link, std::int32_t code) {
    const StepOutcome changed = ChangeRate(device, link, code);
    if (changed.step == TransferRateStep::Change) {
        // Refused or unanswered: the host stayed. A lost reply may hide a device that did
        // change, so the old rate is checked, and the way back taken when it does not answer.
        if (ConfirmLink(device) == 0) return {changed};
        const StepOutcome back = ReturnFrom(device, link, code);
        return {changed, !back.ok()};
    }
    if (changed.ok()) {
        const Q8StatusCode confirmed = ConfirmLink(device);
        if (confirmed == 0) return {};
        const StepOutcome back = ReturnFrom(device, link, code);
        return {{TransferRateStep::Confirm, confirmed}, !back.ok()};
    }
    const StepOutcome back = ReturnFrom(device, link, code);
    return {changed, !back.ok()};
}

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

}  // namespace

std::vector<std::int32_t> TransferRatesFrom(std::int32_t fastest, std::int32_t deviceRate) {
    std::vector<std::int32_t> rates;
    if (!IsRateCode(fastest)) return rates;
    for (std::int32_t code = fastest; code < deviceRate && code <= kSlowestCode; ++code) {
        rates.push_back(code);
    }
    return rates;
}

TransferRateResult RaiseTransferRate(DeviceLibraryApi& library, std::uint8_t port,
                                     const LinkSettings& link,
                                     std::span<const std::int32_t> rates) {
    const Clock::time_point start = Clock::now();
    TransferRateResult result;
    result.baudRateCode = Code(link.baudRate);
    for (const std::int32_t code : rates) {
        // Lower codes are faster; only a faster rate is worth a change.
        if (!IsRateCode(code) || code >= Code(link.baudRate)) continue;
        Q8Device device(library, port, link.address);
        const Attempt attempt = TryRate(device, link, code);
        if (attempt.failure.ok()) {
            result.baudRateCode = code;
            result.changed = true;
            break;
        }
        if (!result.fellBack) {
            result.fellBack = true;
            result.failedBaudRateCode = code;
            result.failedStep = attempt.failure.step;
            result.failedStatus = attempt.failure.status;
        }
        if (attempt.lost) {
            result.deviceLost = true;
            result.baudRateCode = code;
            break;
        }
    }
    result.took = Since(start);
    return result;
}

TransferRateResult ReturnToRate(DeviceLibraryApi& library, std::uint8_t port,
                                const LinkSettings& link, std::int32_t baudRateCode) {
    const Clock::time_point start = Clock::now();
    TransferRateResult result;
    result.baudRateCode = Code(link.baudRate);
    if (IsRateCode(baudRateCode) && baudRateCode != Code(link.baudRate)) {
        Q8Device device(library, port, link.address);
        const Attempt attempt = TryRate(device, link, baudRateCode);
        if (attempt.failure.ok()) {
            result.baudRateCode = baudRateCode;
            result.changed = true;
        } else {
            result.failedBaudRateCode = baudRateCode;
            result.failedStep = attempt.failure.step;
            result.failedStatus = attempt.failure.status;
            result.deviceLost = attempt.lost;
        }
    }
    result.took = Since(start);
    return result;
}

}  // namespace q8
