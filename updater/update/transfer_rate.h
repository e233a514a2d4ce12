// The fast transfer: device and host moved to the fastest baud rate the line carries for the long
// steps of an update, and back again afterwards.
//
// A rate change is answered at the old rate and the device listens at the new one from the next
// request on; the library then moves the host (without parity, so a link with parity is opened
// again with it). Whether the line carries the new rate shows only afterwards: two reads of the
// device's identity there must both succeed and agree. When they do not, the device is told to go
// back to its own rate (the request at the new rate, which a poor line may still carry one way),
// and the host goes back with it; what was tried and how it ended comes back as a typed value.
// Nothing here logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "core/device_library_api.h"
#include "device/link_settings.h"

namespace q8 {

// Where a rate change went wrong.
enum class TransferRateStep {
    None,           // nothing went wrong
    Change,         // the device refused the new rate or did not answer the change
    Reopen,         // the host port could not be opened at the new rate
    Confirm,        // the device did not answer (twice, alike) at the new rate
    Return,         // the device could not be brought back from the new rate
    ReturnConfirm,  // the device did not answer at its own rate after the way back
};

struct TransferRateResult {
    std::int32_t baudRateCode = 4;  // the rate device and host run at now
    bool changed = false;           // a rate other than the one before is in use
    // A faster rate was tried and the line did not carry it: device and host are back at the
    // rate they had (or at the next rate of the list that worked, with changed set).
    bool fellBack = false;
    std::int32_t failedBaudRateCode = -1;  // the fastest rate tried that the line did not carry
    TransferRateStep failedStep = TransferRateStep::None;
    Q8StatusCode failedStatus = 0;  // the library's status of the step that failed
    // The device answers at none of the rates tried: it may sit at failedBaudRateCode.
    bool deviceLost = false;
    std::chrono::milliseconds took{0};
};

// The rates are the library's baud-rate codes (Code(BaudRate)): 0 = 115200 ... 4 = 9600.

// The rates an update tries, fastest first: the codes from fastest (0 = 115200) down to, but not
// including, the rate the device has.
std::vector<std::int32_t> TransferRatesFrom(std::int32_t fastest, std::int32_t deviceRate);

// Moves device and host to the first rate of rates (fastest first) that is faster than the
// link's and that the line carries. link: the device's address and the link as device and host
// use it now. Rates not faster than the link's are passed over; an empty list, or none faster,
// changes nothing.
TransferRateResult RaiseTransferRate(DeviceLibraryApi& library, std::uint8_t port,
                                     const LinkSettings& link, std::span<const std::int32_t> rates);

// Moves device and host from the link's rate to baudRateCode (the device's own rate after the
// transfer), confirmed there as a raise is.
TransferRateResult ReturnToRate(DeviceLibraryApi& library, std::uint8_t port,
                                const LinkSettings& link, std::int32_t baudRateCode);

}  // namespace q8
