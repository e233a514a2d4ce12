// The Windows platform layer: COM ports through the serial communications API, the tick count,
// sleep and the performance counter, and the named mutex. The only file of the library that
// includes the Windows headers.
#include <windows.h>

#include <string>

#include "platform/clock.h"
#include "platform/named_lock_win32.h"
#include "platform/serial_port_win32.h"

namespace q8user::platform {

namespace {

HANDLE AsHandle(void* handle) noexcept {
    return static_cast<HANDLE>(handle);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Serial port

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        timeouts_ = other.timeouts_;
    }
    return *this;
}

std::optional<SerialPort> SerialPort::Open(const std::filesystem::path& device) {
    const HANDLE handle =
        ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* no sharing */, nullptr,
                      OPEN_EXISTING, 0 /* no overlapped I/O */, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return SerialPort(handle);
}

void SerialPort::Close() noexcept {
    if (handle_ == nullptr) return;
    ::CloseHandle(AsHandle(handle_));
    handle_ = nullptr;
}

bool SerialPort::ReadCommState(CommState& state) const {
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

bool SerialPort::WriteCommState(const CommState& state) {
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
    dcb.fParity = state.parity != NOPARITY ? TRUE : FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    return ::SetCommState(AsHandle(handle_), &dcb) != 0;
}

bool SerialPort::SetQueueSizes(uint32_t input, uint32_t output) {
    return handle_ != nullptr && ::SetupComm(AsHandle(handle_), input, output) != 0;
}

bool SerialPort::SetTimeouts(const CommTimeouts& timeouts) {
    if (handle_ == nullptr) return false;
    COMMTIMEOUTS native{};
    native.ReadIntervalTimeout = timeouts.readInterval;
    native.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    native.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    native.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    native.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    if (!::SetCommTimeouts(AsHandle(handle_), &native)) return false;
    timeouts_ = timeouts;
    return true;
}

IoResult SerialPort::Read(uint8_t* buffer, uint32_t count) {
    if (handle_ == nullptr) return {0, true};
    if (count == 0) return {};
    DWORD got = 0;
    const BOOL ok = ::ReadFile(AsHandle(handle_), buffer, count, &got, nullptr);
    return {static_cast<uint32_t>(got), ok == 0};
}

IoResult SerialPort::Write(const uint8_t* buffer, uint32_t count) {
    if (handle_ == nullptr) return {0, true};
    if (count == 0) return {};
    DWORD put = 0;
    const BOOL ok = ::WriteFile(AsHandle(handle_), buffer, count, &put, nullptr);
    return {static_cast<uint32_t>(put), ok == 0};
}

bool SerialPort::DiscardInput() {
    return handle_ != nullptr && ::PurgeComm(AsHandle(handle_), PURGE_RXCLEAR) != 0;
}

std::optional<uint32_t> SerialPort::QueuedBytes() const {
    DWORD errors = 0;
    COMSTAT status{};
    if (handle_ == nullptr || !::ClearCommError(AsHandle(handle_), &errors, &status))
        return std::nullopt;
    return static_cast<uint32_t>(status.cbInQue);
}

// ---------------------------------------------------------------------------------------------
// Clock

int64_t ReadCounter() noexcept {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t CounterFrequency() noexcept {
    LARGE_INTEGER frequency{};
    if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 1;
    return frequency.QuadPart;
}

uint64_t TickCountMs() noexcept {
    return ::GetTickCount64();
}

void SleepMs(uint32_t milliseconds) noexcept {
    ::Sleep(milliseconds);
}

// ---------------------------------------------------------------------------------------------
// Named mutex

std::optional<NamedLock> NamedLock::CreateOrOpen(const std::string& name) {
    // Not owned on creation; opens the existing mutex when another process made it first.
    const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return std::nullopt;
    return NamedLock(mutex);
}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
    if (this != &other) {
        Release();
        if (handle_ != nullptr) ::CloseHandle(AsHandle(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

NamedLock::~NamedLock() {
    Release();
    if (handle_ != nullptr) ::CloseHandle(AsHandle(handle_));
}

bool NamedLock::TryAcquireFor(std::chrono::milliseconds limit) {
    if (handle_ == nullptr) return false;
    if (owned_) return true;
    const auto wait = static_cast<DWORD>(limit.count() < 0 ? 0 : limit.count());
    const DWORD result = ::WaitForSingleObject(AsHandle(handle_), wait);
    if (result == WAIT_OBJECT_0) return owned_ = true;
    // An abandoned mutex is ours now, but what its dead owner was doing is unknown: hand it
    // straight back and report no ownership.
    if (result == WAIT_ABANDONED) ::ReleaseMutex(AsHandle(handle_));
    return false;
}

void NamedLock::Release() noexcept {
    if (owned_ && handle_ != nullptr) ::ReleaseMutex(AsHandle(handle_));
    owned_ = false;
}

}  // namespace q8user::platform
