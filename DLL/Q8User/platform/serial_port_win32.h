// The port of a serial device on Windows: one open COM port handle, owned exclusively, with
// blocking reads and writes that end on the port's time-outs. The serial API itself stays inside
// serial_port_win32.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/comm_state.h"
#include "platform/port.h"

namespace q8user::platform {

class Win32SerialPort final : public Port {
  public:
    Win32SerialPort() = default;  // closed
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;
    Win32SerialPort(Win32SerialPort&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), timeouts_(other.timeouts_) {}
    Win32SerialPort& operator=(Win32SerialPort&& other) noexcept;
    ~Win32SerialPort() override { Close(); }

    // Opens the device ("\\.\COM5") for reading and writing, without sharing, no overlapped
    // I/O. Nothing when it cannot be opened (absent, or held by another program).
    static std::optional<Win32SerialPort> Open(const std::filesystem::path& device);

    bool IsOpen() const noexcept { return handle_ != nullptr; }
    void Close() noexcept;
    void* NativeHandle() const noexcept { return handle_; }

    bool ReadCommState(CommState& state) const override;
    // Applies the record's rate, data bits, parity and stop bits, binary and without flow
    // control or character replacement, so that every byte value passes unchanged.
    bool WriteCommState(const CommState& state) override;
    bool SetQueueSizes(uint32_t input, uint32_t output) override;
    bool SetTimeouts(const CommTimeouts& timeouts) override;
    const CommTimeouts& Timeouts() const noexcept override { return timeouts_; }

    // Reads up to count bytes, ending early on the time-outs.
    IoResult Read(uint8_t* buffer, uint32_t count) override;
    // Writes count bytes, ending early on the write time-out.
    IoResult Write(const uint8_t* buffer, uint32_t count) override;
    // Discards what the driver holds in its receive queue (the transmit queue is left alone).
    bool DiscardInput() override;
    // Clears the port's error state; gives the bytes waiting in the receive queue, nothing
    // when the port refuses.
    std::optional<uint32_t> QueuedBytes() const override;

  private:
    explicit Win32SerialPort(void* handle) noexcept : handle_(handle) {}

    void* handle_ = nullptr;  // HANDLE; nullptr when closed
    CommTimeouts timeouts_{};
};

// The factory's serial port: the device opened as a Win32SerialPort.
std::unique_ptr<Port> OpenSerialPort(const std::filesystem::path& device);

}  // namespace q8user::platform
