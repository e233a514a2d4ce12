// A port the link library talks to a device through: a serial line today, whatever carries the
// same bytes tomorrow. Opening is the factory's (port_factory.h); closing is destroying the port.
// Every call may be made on a port whose device has gone: it then fails, it does not throw.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/comm_state.h"

namespace q8user::platform {

struct IoResult {
    uint32_t count = 0;   // bytes moved
    bool failed = false;  // the system refused the operation (not a time-out)
};

class Port {
  public:
    Port() = default;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    virtual ~Port() = default;

    // The line settings the port holds now; false when it cannot tell.
    virtual bool ReadCommState(CommState& state) const = 0;
    // Applies the record's rate, data bits, parity and stop bits, 8-bit clean: every byte value
    // passes unchanged.
    virtual bool WriteCommState(const CommState& state) = 0;
    // Advises the sizes of the receive and transmit queues.
    virtual bool SetQueueSizes(uint32_t input, uint32_t output) = 0;
    // Fails when the device no longer answers.
    virtual bool SetTimeouts(const CommTimeouts& timeouts) = 0;
    // The time-outs last set (all zero before the first).
    virtual const CommTimeouts& Timeouts() const noexcept = 0;

    // Reads up to count bytes. With the time-outs in force, a read of n bytes ends after at most
    // readTotalMultiplier * n + readTotalConstant ms, earlier when a gap after a byte exceeds
    // readInterval or when the device vanishes.
    virtual IoResult Read(uint8_t* buffer, uint32_t count) = 0;
    // Writes count bytes, ending early on the write time-outs.
    virtual IoResult Write(const uint8_t* buffer, uint32_t count) = 0;
    // Throws away what has been received and not read yet.
    virtual bool DiscardInput() = 0;
    // Bytes received and not read yet; nothing when the port refuses the query.
    virtual std::optional<uint32_t> QueuedBytes() const = 0;
    // Waits until at least count bytes are queued or timeoutMs has passed, and gives how many
    // are queued at the end; nothing as soon as the port refuses a query. The port's own way of
    // waiting may replace this one, which asks every millisecond.
    virtual std::optional<uint32_t> WaitForQueued(uint32_t count, uint32_t timeoutMs) const;
    // True when the line is set somewhere the port cannot reach (a serial server passing raw
    // bytes): opening the port again at other settings would not move it.
    virtual bool LineIsFixed() const noexcept { return false; }

  protected:
    // A port is moved only as what it is, never through this interface.
    Port(Port&&) noexcept = default;
    Port& operator=(Port&&) noexcept = default;
};

}  // namespace q8user::platform
