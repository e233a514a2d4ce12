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
// The port's line when it cannot tell: the slowest rate of the code table, a parity bit.
constexpr uint64_t kSlowestBitsPerSecond = 9600;
constexpr uint64_t kMostBitsPerByte = 11;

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
    platform::Port& io = *lib.portTable[port];
    if (io.SetTimeouts(io.Timeouts())) return status::kOk;
    lib.timeoutsSet[port] = false;
    return status::kTimeoutsFailed;
}

// A request without a reply goes out as it is: nothing queued is touched, nothing is read (the
// caller may be about to collect replies already on their way). With no reply to show a short
// write, a failed write must tell whether the device is still there.
StatusCode SendWriteOnly(LibraryState& lib, uint8_t port, uint32_t requestLength,
                         const uint8_t* request) {
    StartTransactionTimer(lib);  // the address ping times the replies it reads from here
    const platform::IoResult put = lib.portTable[port]->Write(request, requestLength);
    return put.failed ? WriteOnlyFailure(lib, port) : status::kOk;
}

// One attempt's read, and how long it heard nothing at all (0 when bytes came or it failed).
struct LastRead {
    platform::IoResult got;
    uint32_t silentMs = 0;
};

LastRead ReadReply(const LibraryState& lib, platform::Port& io, uint8_t* reply, uint32_t expected) {
    const int64_t start = platform::ReadCounter();
    LastRead last{io.Read(reply, expected)};
    if (last.got.count == 0 && !last.got.failed) {
        const int64_t ticks = platform::ReadCounter() - start;
        last.silentMs = static_cast<uint32_t>(ticks * 1000 / lib.timing.frequency);
    }
    return last;
}

// How long after its request a reply of length bytes may still be on its way: the time-out the
// device has to answer in, and the reply's own time on the wire at the port's rate.
uint32_t ReplyWindowMs(const platform::Port& io, uint32_t length) {
    platform::CommState line{};
    uint64_t bitsPerSecond = kSlowestBitsPerSecond;
    uint64_t bitsPerByte = kMostBitsPerByte;
    if (io.ReadCommState(line) && line.baudRate != 0) {
        bitsPerSecond = line.baudRate;
        bitsPerByte = 1u + line.byteSize + (line.parity != platform::kParityNone ? 1u : 0u) +
                      (line.stopBits == platform::kOneStopBit ? 1u : 2u);
    }
    const uint64_t frameMs = (length * bitsPerByte * 1000 + bitsPerSecond - 1) / bitsPerSecond;
    return io.Timeouts().readTotalConstant + static_cast<uint32_t>(frameMs);
}

// After a transaction in which an attempt failed, a reply may still be on its way (the device
// answered late, or more than once): the line must be quiet for a whole reply window before the
// next request, or that reply becomes the next one's answer. A last read that heard nothing
// for its whole time-out has witnessed that much quiet already.
void SettleAfterFailure(LibraryState& lib, uint8_t port, uint32_t expected, const LastRead& last) {
    if (last.got.failed) return;  // the port has failed: nothing more can come in
    const uint32_t window = ReplyWindowMs(*lib.portTable[port], expected);
    DrainUntilQuiet(lib, port, window, last.silentMs);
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
    if (expected == 0) return SendWriteOnly(lib, port, requestLength, request);

    platform::Port& io = *lib.portTable[port];
    const bool modbus = IsModbus(lib, port);
    // Bytes an earlier exchange left behind (a reply sent twice, one that came too late) are no
    // answer to this request. A port that refuses the discard has gone: the read will show it.
    static_cast<void>(io.DiscardInput());
    StartTransactionTimer(lib);  // once: the time covers a retry too
    StatusCode result = status::kNoData;
    LastRead last;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0 && lib.lastReadCount > 0) {
            // Whatever is left of a bad reply must not be taken for the start of the next one.
            if (const StatusCode purged = Purge(lib, port); purged != status::kOk) return purged;
        } else if (attempt > 0) {
            static_cast<void>(io.DiscardInput());  // as before the first attempt
        }
        // A short write on a live port shows as a missing reply.
        io.Write(request, requestLength);
        last = ReadReply(lib, io, reply, expected);
        lib.lastReadCount = last.got.count;
        replyLength = last.got.count;
        if (last.got.count < expected) {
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
        if (attempt > 0) SettleAfterFailure(lib, port, expected, last);
        return status::kOk;
    }
    SettleAfterFailure(lib, port, expected, last);
    return result;
}

StatusCode Read(LibraryState& lib, uint8_t port, uint32_t& count, uint8_t* buffer) {
    if (const StatusCode check = CheckPort(lib, port); check != status::kOk) return check;
    const StatusCode waited = WaitOnCom(lib, port, count, kReadWaitMs);
    if (waited == status::kOk && lib.queuedBytes >= 1) {
        const uint32_t wanted = std::min(count, lib.queuedBytes);
        count = lib.portTable[port]->Read(buffer, wanted).count;
        return status::kOk;
    }
    count = 0;
    return waited;
}

}  // namespace q8user::link
