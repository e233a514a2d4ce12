// Everything the link library keeps for the whole process, in one record. The C interface
// promises process-wide, unguarded state used one call at a time; this is that state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/comm_state.h"
#include "platform/port.h"

namespace q8user::link {

inline constexpr std::size_t kPortCount = 256;    // one entry per byte value; 0 is never valid
inline constexpr std::size_t kBufferSize = 1024;  // request and reply buffer size

struct TransactionTiming {
    int64_t frequency = 1;        // counter ticks per second, read at load
    int64_t counterOverhead = 0;  // ticks between two back-to-back counter readings
    int64_t transactionStart = 0;
    double lastTransactionTime = 0.0;  // seconds
};

struct LibraryState {
    std::array<std::unique_ptr<platform::Port>, kPortCount> portTable{};  // closed: empty
    std::array<int32_t, kPortCount> framingTable{};  // 0 Standard, anything else Modbus
    platform::CommState commState{};  // ONE settings record for all ports (last opened/changed)
    // Whether the port's current handle has its time-outs: they belong to the handle, so a new
    // handle starts without them whatever the one before it had.
    std::array<bool, kPortCount> timeoutsSet{};
    uint32_t queuedBytes = 0;  // input queue status of the last wait
    TransactionTiming timing{};
    std::array<uint8_t, kBufferSize> requestBuffer{};
    std::array<uint8_t, kBufferSize> replyBuffer{};
    int32_t lastStatus = 0;      // device status byte of the last complete reply
    uint32_t lastReadCount = 0;  // bytes obtained by the last read of a transaction
};

}  // namespace q8user::link
