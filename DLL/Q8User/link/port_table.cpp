#include "link/port_table.h"

#include <array>

#include "platform/clock.h"
#include "platform/port_factory.h"
#include "port_map.h"

namespace q8user::link {

namespace {

constexpr uint32_t kBaudRates[] = {115200, 57600, 38400, 19200, 9600};
constexpr uint32_t kQueueSize = 100;
constexpr uint32_t kReadTotalMultiplier = 4;
constexpr uint32_t kWriteTotalMultiplier = 4;
constexpr uint32_t kDrainChunk = 4;    // purge drains in reads of this many bytes
constexpr uint32_t kDrainLimit = 300;  // and stops after this many in total
// The drain until quiet: a read ends this long after the last byte it got, and the whole drain
// gives up after this many quiet spans (a line that never stops talking).
constexpr uint32_t kQuietDrainGapMs = 5;
constexpr uint32_t kQuietDrainSpans = 4;
constexpr std::size_t kQuietDrainChunk = 256;

// Only for a port that CheckPort has found open.
platform::Port& PortOf(const LibraryState& lib, uint8_t port) {
    return *lib.portTable[port];
}

bool MovesFixedLine(const platform::Port& io, uint32_t baudRate, uint8_t parity) {
    platform::CommState line{};
    // A line not known yet (an open that failed) is not one to keep.
    if (!io.LineIsFixed() || !io.ReadCommState(line) || line.baudRate == 0) return false;
    return line.baudRate != baudRate || line.parity != parity;
}

}  // namespace

std::optional<uint32_t> BaudRateOfCode(int32_t code) {
    if (code < 0 || code >= static_cast<int32_t>(std::size(kBaudRates))) return std::nullopt;
    return kBaudRates[code];
}

int32_t BaudCodeOfRate(uint32_t bitsPerSecond) {
    for (int32_t code = 0; code < static_cast<int32_t>(std::size(kBaudRates)); ++code)
        if (kBaudRates[code] == bitsPerSecond) return code;
    return 0;
}

StatusCode CheckPort(const LibraryState& lib, uint8_t port) {
    if (port == 0) return status::kInvalidPort;
    if (!lib.portTable[port]) return status::kPortNotOpen;
    return status::kOk;
}

bool IsModbus(const LibraryState& lib, uint8_t port) {
    return lib.framingTable[port] != 0;
}

int32_t GetProtocol(const LibraryState& lib, uint8_t port) {
    return lib.framingTable[port];
}

StatusCode OpenPort(LibraryState& lib, uint8_t port, int32_t protocol, int32_t baudCode,
                    uint8_t parity) {
    const auto rate = BaudRateOfCode(baudCode);
    const StatusCode check = CheckPort(lib, port);
    if (check == status::kInvalidPort) return check;
    // A line set on a raw serial server stays what it is: a reopen at another rate or parity
    // would only pretend to move it. The port stays open as it was.
    if (check == status::kOk && rate && MovesFixedLine(PortOf(lib, port), *rate, parity))
        return status::kCommStateFailed;
    // Close this port only: 255 is a port of its own here, not "every port" as for the close.
    if (check == status::kOk) lib.portTable[port].reset();
    if (!rate) return status::kBadParameter;  // a port that was open stays closed

    const auto device = q8user::ResolvePortDevice(port);
    if (!device) return status::kOpenFailed;
    lib.portTable[port] = platform::OpenPort(*device);
    if (!lib.portTable[port]) return status::kOpenFailed;
    platform::Port& io = PortOf(lib, port);  // open from here on, whatever fails below
    lib.timeoutsSet[port] = false;           // a new handle has no time-outs until they are set

    lib.commState = {};
    if (!io.ReadCommState(lib.commState)) return status::kCommStateFailed;
    lib.commState.baudRate = *rate;
    lib.commState.byteSize = 8;
    lib.commState.parity = parity;
    lib.commState.stopBits = platform::kOneStopBit;
    lib.commState.abortOnError = false;
    if (!io.WriteCommState(lib.commState)) return status::kCommStateFailed;

    lib.framingTable[port] = protocol;
    io.SetQueueSizes(kQueueSize, kQueueSize);
    return SetTimeout(lib, port, kRestingTimeoutMs);
}

StatusCode ClosePort(LibraryState& lib, uint8_t port) {
    if (port == kAllPorts) {
        CloseAllPorts(lib);
        return status::kOk;
    }
    if (const StatusCode check = CheckPort(lib, port); check != status::kOk) return check;
    lib.portTable[port].reset();
    return status::kOk;
}

void CloseAllPorts(LibraryState& lib) {
    for (std::unique_ptr<platform::Port>& entry : lib.portTable) entry.reset();
}

StatusCode SetTimeout(LibraryState& lib, uint8_t port, uint32_t milliseconds) {
    if (const StatusCode check = CheckPort(lib, port); check != status::kOk) return check;
    // With 150 ms, a read of 4 bytes may take 4 * 4 + 150 = 166 ms in total, and a gap between two
    // bytes 150 ms.
    const platform::CommTimeouts timeouts{milliseconds, kReadTotalMultiplier, milliseconds,
                                          kWriteTotalMultiplier, milliseconds};
    // The flag follows the result, so after a failure the next purge tries to set the time-outs
    // again.
    lib.timeoutsSet[port] = PortOf(lib, port).SetTimeouts(timeouts);
    return lib.timeoutsSet[port] ? status::kOk : status::kTimeoutsFailed;
}

StatusCode ApplyCommState(LibraryState& lib, uint8_t port) {
    if (const StatusCode check = CheckPort(lib, port); check != status::kOk) return check;
    return PortOf(lib, port).WriteCommState(lib.commState) ? status::kOk : status::kCommStateFailed;
}

StatusCode Purge(LibraryState& lib, uint8_t port) {
    if (const StatusCode check = CheckPort(lib, port); check != status::kOk) return check;
    if (!lib.timeoutsSet[port]) {
        if (const StatusCode set = SetTimeout(lib, port, kRestingTimeoutMs); set != status::kOk)
            return set;
    }
    platform::Port& io = PortOf(lib, port);
    if (!io.DiscardInput()) return status::kPurgeFailed;
    // Bytes still on their way (the tail of a late reply) arrive after the discard: read them
    // away until the line is quiet, within a bound so that a chattering line cannot hold us.
    uint32_t drained = 0;
    platform::IoResult last;
    do {
        last = io.Read(lib.replyBuffer.data(), kDrainChunk);
        drained += last.count;
    } while (last.count >= 1 && !last.failed && drained < kDrainLimit);
    return status::kOk;
}

void DrainUntilQuiet(LibraryState& lib, uint8_t port, uint32_t quietMs, uint32_t alreadyQuietMs) {
    if (alreadyQuietMs >= quietMs || CheckPort(lib, port) != status::kOk) return;
    platform::Port& io = PortOf(lib, port);
    const platform::CommTimeouts resting = io.Timeouts();
    const uint64_t giveUpAt = platform::TickCountMs() + uint64_t{quietMs} * kQuietDrainSpans;
    std::array<uint8_t, kQuietDrainChunk> scratch{};
    uint32_t wait = quietMs - alreadyQuietMs;
    bool changed = false;  // the port's own time-outs are to be put back
    for (;;) {
        // Ends soon after the last byte that came, or after the whole wait when none did.
        platform::CommTimeouts listen = resting;
        listen.readInterval = kQuietDrainGapMs;
        listen.readTotalMultiplier = 0;
        listen.readTotalConstant = wait;
        if (!io.SetTimeouts(listen)) break;  // the device has gone
        changed = true;
        const platform::IoResult got =
            io.Read(scratch.data(), static_cast<uint32_t>(scratch.size()));
        if (got.failed || got.count == 0 || platform::TickCountMs() >= giveUpAt) break;
        wait = quietMs;  // bytes came: the quiet starts again
    }
    if (changed) lib.timeoutsSet[port] = io.SetTimeouts(resting);
}

StatusCode WaitOnCom(LibraryState& lib, uint8_t port, uint32_t count, uint32_t timeoutMs) {
    if (const StatusCode check = CheckPort(lib, port); check != status::kOk) return check;
    const auto queued = PortOf(lib, port).WaitForQueued(count, timeoutMs);
    if (!queued) return status::kClearErrorFailed;
    lib.queuedBytes = *queued;
    return lib.queuedBytes < count ? status::kNoData : status::kOk;
}

}  // namespace q8user::link
