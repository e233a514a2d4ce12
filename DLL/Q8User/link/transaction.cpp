#include "link/transaction.h"

#include <algorithm>

#include "link/frames.h"
#include "link/integrity.h"
#include "link/port_table.h"
#include "platform/clock.h"

namespace q8user::link {

namespace {

constexpr int kAttempts = 2;
constexpr uint32_t kReadWaitMs = 800;

// The reply must come from the addressed device (any address answers 0x7E) and echo the
// command. Bytes the request does not have cannot be matched.
bool IsAnswerToRequest(bool modbus, const uint8_t* request, uint32_t requestLength,
                       const uint8_t* reply) {
    const uint32_t echoAt = modbus ? 3 : 2;
    if (requestLength <= echoAt) return false;
    const bool fromAddressed = reply[0] == request[0] || request[0] == kAnyDevice;
    return fromAddressed && reply[echoAt] == request[echoAt];
}

// A write-only request whose write failed: when the port no longer takes its own time-outs the
// device has gone (unplugged adapter, hung-up line) and the request was not sent.
StatusCode WriteOnlyFailure(LibraryState& lib, uint8_t port) {
    platform::SerialPort& serial = lib.portTable[port];
    if (serial.SetTimeouts(serial.Timeouts())) return status::kOk;
    lib.timeoutsSet[port] = false;
    return status::kTimeoutsFailed;
}

}  // namespace

void StartTransactionTimer(LibraryState& lib) {
    lib.timing.transactionStart = platform::ReadCounter();
}

void StopTransactionTimer(LibraryState& lib) {
    const int64_t ticks =
        platform::ReadCounter() - lib.timing.transactionStart - lib.timing.counterOverhead;
    lib.timing.lastTransactionTime =
        static_cast<double>(ticks) / static_cast<double>(lib.timing.frequency);
}

bool ValidateReply(LibraryState& lib, bool modbus, const uint8_t* reply, uint32_t length) {
    if (modbus) {
        if (length < 2) return false;  // no room for a CRC
        lib.lastStatus = 0;
        return IsCRCValid(reply, length - 2);
    }
    if (length == 0) return false;
    lib.lastStatus = length >= 2 ? reply[length - 2] : 0;
    return IsCheckSumValid(reply, length - 1);
}

StatusCode Send(LibraryState& lib, uint8_t port, uint32_t requestLength, const uint8_t* request,
                uint32_t& replyLength, uint8_t* reply) {
    const uint32_t expected = replyLength;
    if (const StatusCode check = CheckPort(lib, port); check != status::kOk) return check;
    if (!lib.timeoutsSet[port] && SetTimeout(lib, port, kRestingTimeoutMs) != status::kOk)
        return status::kTimeoutsFailed;
    StartTransactionTimer(lib);  // once: the time covers a retry too

    platform::SerialPort& serial = lib.portTable[port];
    const bool modbus = IsModbus(lib, port);
    StatusCode result = status::kNoData;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0 && lib.lastReadCount > 0) {
            // Whatever is left of a bad reply must not be taken for the start of the next one.
            if (const StatusCode purged = Purge(lib, port); purged != status::kOk) return purged;
        }
        // A short write on a live port shows as a missing reply; a write-only request has no
        // reply, so there a failed write must tell whether the device is still there.
        const platform::IoResult put = serial.Write(request, requestLength);
        if (expected == 0) return put.failed ? WriteOnlyFailure(lib, port) : status::kOk;

        const platform::IoResult got = serial.Read(reply, expected);
        lib.lastReadCount = got.count;
        replyLength = got.count;
        if (got.count < expected) {
            result = status::kNoData;
            continue;
        }
        StopTransactionTimer(lib);
        if (!ValidateReply(lib, modbus, reply, expected)) {
            result = status::kBadCheck;
            continue;
        }
        if (expected > 3 && !IsAnswerToRequest(modbus, request, requestLength, reply)) {
            result = status::kNoData;
            Purge(lib, port);
            continue;
        }
        return status::kOk;
    }
    return result;
}

StatusCode Read(LibraryState& lib, uint8_t port, uint32_t& count, uint8_t* buffer) {
    if (const StatusCode check = CheckPort(lib, port); check != status::kOk) return check;
    const StatusCode waited = WaitOnCom(lib, port, count, kReadWaitMs);
    if (waited == status::kOk && lib.queuedBytes >= 1) {
        const uint32_t wanted = std::min(count, lib.queuedBytes);
        count = lib.portTable[port].Read(buffer, wanted).count;
        return status::kOk;
    }
    count = 0;
    return waited;
}

}  // namespace q8user::link
