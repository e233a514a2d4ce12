// The port of a serial device on POSIX: one open tty, owned exclusively, with blocking reads and
// writes that end on time-outs. The only place that knows termios.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/comm_state.h"
#include "platform/port.h"
#include "platform/system_calls.h"
#include "platform/unique_fd.h"

namespace q8user::platform {

class PosixSerialPort final : public Port {
  public:
    PosixSerialPort() = default;  // closed
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;
    PosixSerialPort(PosixSerialPort&& other) noexcept = default;
    PosixSerialPort& operator=(PosixSerialPort&& other) noexcept;
    ~PosixSerialPort() override { Close(); }

    // Opens the device for reading and writing, exclusively: a second open of the same device,
    // by this or any other process, fails. Nothing when it cannot be opened. Every system call
    // the port makes goes through calls, which must outlive it.
    static std::optional<PosixSerialPort> Open(const std::filesystem::path& device,
                                               SystemCalls& calls = RealSystemCalls());

    bool IsOpen() const noexcept { return static_cast<bool>(fd_); }
    void Close() noexcept;
    int NativeHandle() const noexcept { return fd_.get(); }

    bool ReadCommState(CommState& state) const override;
    // Applies raw 8-bit-clean settings with the record's rate, data bits, parity and stop bits.
    bool WriteCommState(const CommState& state) override;
    // The driver sizes its own queues; the output size is kept as the most a write leaves
    // queued behind it (see Write).
    bool SetQueueSizes(uint32_t input, uint32_t output) override;
    // Fails when the device no longer answers (unplugged, other end of a pty gone).
    bool SetTimeouts(const CommTimeouts& timeouts) override;
    const CommTimeouts& Timeouts() const noexcept override { return timeouts_; }

    // Reads up to count bytes, ending early on the time-outs or when the device vanishes.
    IoResult Read(uint8_t* buffer, uint32_t count) override;
    // Writes count bytes, ending early on the write time-out. Like a serial driver with a
    // small transmit queue, it returns only once no more than the output queue size is still
    // waiting to go out on the wire, so a stream of writes keeps pace with the line and the
    // device has the last byte shortly after the last write returns.
    IoResult Write(const uint8_t* buffer, uint32_t count) override;
    // Discards what the driver holds in its receive queue.
    bool DiscardInput() override;
    // Bytes waiting in the receive queue; nothing when the device refuses the query.
    std::optional<uint32_t> QueuedBytes() const override;

  private:
    PosixSerialPort(UniqueFd fd, SystemCalls& calls) noexcept
        : fd_(std::move(fd)), calls_(&calls) {}
    void WaitForOutputQueue(std::chrono::steady_clock::time_point deadline) const;

    UniqueFd fd_;
    SystemCalls* calls_ = &RealSystemCalls();
    CommTimeouts timeouts_{};
    uint32_t outputQueueLimit_ = 0;  // 0: do not wait for the output queue
    uint32_t bitsPerSecond_ = 0;
    uint32_t bitsPerByte_ = 10;
};

// The factory's serial port: the device opened as a PosixSerialPort.
std::unique_ptr<Port> OpenSerialPort(const std::filesystem::path& device);

}  // namespace q8user::platform
