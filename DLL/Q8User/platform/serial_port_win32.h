// Windows: one open serial device (a COM port handle), owned exclusively, with blocking reads
// and writes that end on the port's time-outs. Same interface as the POSIX layer; the serial
// API itself stays inside windows_platform.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/comm_state.h"

namespace q8user::platform {

struct IoResult {
    uint32_t count = 0;   // bytes moved
    bool failed = false;  // the system refused the operation (not a time-out)
};

class SerialPort {
  public:
    SerialPort() = default;  // closed
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    SerialPort(SerialPort&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), timeouts_(other.timeouts_) {}
    SerialPort& operator=(SerialPort&& other) noexcept;
    ~SerialPort() { Close(); }

    // Opens the device ("\\.\COM5") for reading and writing, without sharing, no overlapped
    // I/O. Nothing when it cannot be opened (absent, or held by another program).
    static std::optional<SerialPort> Open(const std::filesystem::path& device);

    bool IsOpen() const noexcept { return handle_ != nullptr; }
    void Close() noexcept;
    void* NativeHandle() const noexcept { return handle_; }

    bool ReadCommState(CommState& state) const;
    // Applies the record's rate, data bits, parity and stop bits, binary and without flow
    // control or character replacement, so that every byte value passes unchanged.
    bool WriteCommState(const CommState& state);
    bool SetQueueSizes(uint32_t input, uint32_t output);
    bool SetTimeouts(const CommTimeouts& timeouts);
    const CommTimeouts& Timeouts() const noexcept { return timeouts_; }

    // Reads up to count bytes, ending early on the time-outs.
    IoResult Read(uint8_t* buffer, uint32_t count);
    // Writes count bytes, ending early on the write time-out.
    IoResult Write(const uint8_t* buffer, uint32_t count);
    // Discards what the driver holds in its receive queue (the transmit queue is left alone).
    bool DiscardInput();
    // Clears the port's error state; gives the bytes waiting in the receive queue, nothing
    // when the port refuses.
    std::optional<uint32_t> QueuedBytes() const;

  private:
    explicit SerialPort(void* handle) noexcept : handle_(handle) {}

    void* handle_ = nullptr;  // HANDLE; nullptr when closed
    CommTimeouts timeouts_{};
};

}  // namespace q8user::platform
