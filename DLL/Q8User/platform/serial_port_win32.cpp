// The Windows serial port: COM ports through the serial communications API.
#include "platform/serial_port_win32.h"

#include <windows.h>

#include <utility>

namespace q8user::platform {

namespace {

HANDLE AsHandle(void* handle) noexcept {
    return static_cast<HANDLE>(handle);
}

}  // namespace

// Closes its own handle before taking the other's, since overwriting it would leak the handle and
// keep that device locked. The self-check stops an object from closing the handle it is about to
// keep.
Win32SerialPort& Win32SerialPort::operator=(Win32SerialPort&& other) noexcept {
    if (this != &other) {
        Close();
        // Leaves null behind, so one object owns the handle and the other's Close has nothing to
        // do.
        handle_ = std::exchange(other.handle_, nullptr);
        timeouts_ = other.timeouts_;
    }
    return *this;
}

std::optional<Win32SerialPort> Win32SerialPort::Open(const std::filesystem::path& device) {
    const HANDLE handle =
        ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* no sharing */, nullptr,
                      OPEN_EXISTING, 0 /* no overlapped I/O */, nullptr);
    // CreateFileW reports failure with this value, not with null. Turning it away here lets the
    // other methods treat null as the one sign of a closed port.
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return Win32SerialPort(handle);
}

void Win32SerialPort::Close() noexcept {
    if (handle_ == nullptr) return;
    ::CloseHandle(AsHandle(handle_));
    handle_ = nullptr;
}

// Leaves state untouched on failure. Parity and stop bits are the DCB's own codes, copied
// unconverted here and in WriteCommState.
bool Win32SerialPort::ReadCommState(CommState& state) const {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (handle_ == nullptr || !::GetCommState(AsHandle(handle_), &dcb)) return false;
    state.baudRate = dcb.BaudRate;
    state.byteSize = dcb.ByteSize;
    state.parity = dcb.Parity;
    state.stopBits = dcb.StopBits;
    state.abortOnError = dcb.fAbortOnError != 0;
    return true;
}

bool Win32SerialPort::WriteCommState(const CommState& state) {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    // Start from what the port holds, so that fields we do not set keep the driver's values.
    if (handle_ == nullptr || !::GetCommState(AsHandle(handle_), &dcb)) return false;
    dcb.BaudRate = state.baudRate;
    dcb.ByteSize = state.byteSize;
    dcb.Parity = state.parity;
    dcb.StopBits = state.stopBits;
    dcb.fAbortOnError = state.abortOnError ? TRUE : FALSE;
    // Frames and firmware images carry every byte value: a port left with XON/XOFF, hardware
    // handshake or character replacement by an earlier program would swallow or change some.
    dcb.fBinary = TRUE;
    // Parity is checked exactly when the line carries it.
    dcb.fParity = state.parity != NOPARITY ? TRUE : FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    // DTR and RTS are held on while the port is open, not toggled by the driver as a handshake.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    // Set to TRUE, this would drop every received zero byte.
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    return ::SetCommState(AsHandle(handle_), &dcb) != 0;
}

bool Win32SerialPort::SetQueueSizes(uint32_t input, uint32_t output) {
    return handle_ != nullptr && ::SetupComm(AsHandle(handle_), input, output) != 0;
}

bool Win32SerialPort::SetTimeouts(const CommTimeouts& timeouts) {
    if (handle_ == nullptr) return false;
    COMMTIMEOUTS native{};
    // With a read multiplier of 2 and a constant of 50, a read of 10 bytes ends after at most 2 *
    // 10 + 50 = 70 ms.
    native.ReadIntervalTimeout = timeouts.readInterval;
    native.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    native.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    native.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    native.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    if (!::SetCommTimeouts(AsHandle(handle_), &native)) return false;
    // Kept only once Windows has accepted the values, so a refused call leaves the earlier record
    // standing.
    timeouts_ = timeouts;
    return true;
}

IoResult Win32SerialPort::Read(uint8_t* buffer, uint32_t count) {
    if (handle_ == nullptr) return {0, true};
    if (count == 0) return {};
    DWORD got = 0;
    // Blocks until count bytes arrive or a time-out ends it. A time-out still returns TRUE, so it
    // shows as a short count with failed false.
    const BOOL ok = ::ReadFile(AsHandle(handle_), buffer, count, &got, nullptr);
    return {static_cast<uint32_t>(got), ok == 0};
}

IoResult Win32SerialPort::Write(const uint8_t* buffer, uint32_t count) {
    if (handle_ == nullptr) return {0, true};
    if (count == 0) return {};
    DWORD put = 0;
    // As in Read, a write time-out gives a short count and no failure.
    const BOOL ok = ::WriteFile(AsHandle(handle_), buffer, count, &put, nullptr);
    return {static_cast<uint32_t>(put), ok == 0};
}

bool Win32SerialPort::DiscardInput() {
    // Clears the receive buffer only; output still waiting to be sent stays queued.
    return handle_ != nullptr && ::PurgeComm(AsHandle(handle_), PURGE_RXCLEAR) != 0;
}

// ClearCommError also clears the port's error flag, so with fAbortOnError set this query lets
// reads and writes run again after a line error. The error bits themselves are dropped.
std::optional<uint32_t> Win32SerialPort::QueuedBytes() const {
    DWORD errors = 0;
    COMSTAT status{};
    if (handle_ == nullptr || !::ClearCommError(AsHandle(handle_), &errors, &status))
        return std::nullopt;
    return static_cast<uint32_t>(status.cbInQue);
}

std::unique_ptr<Port> OpenSerialPort(const std::filesystem::path& device) {
    auto opened = Win32SerialPort::Open(device);
    if (!opened) return nullptr;
    return std::make_unique<Win32SerialPort>(std::move(*opened));
}

}  // namespace q8user::platform
