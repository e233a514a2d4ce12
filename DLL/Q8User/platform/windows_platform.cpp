// The Windows platform layer: the tick count, sleep and the performance counter, and the named
// mutex. COM ports are serial_port_win32.cpp's.
#include <windows.h>

#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/named_lock_win32.h"

namespace q8user::platform {

namespace {

HANDLE AsHandle(void* handle) noexcept {
    return static_cast<HANDLE>(handle);
}

}  // namespace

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
