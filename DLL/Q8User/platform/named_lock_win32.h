// Windows: a named mutex shared by every process of the session under one name. The system
// hands it on as abandoned when its owner dies, so a crashed owner never blocks others.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace q8user::platform {

class NamedLock {
  public:
    // Creates the mutex, or opens it when another process has created it already; not owned.
    static std::optional<NamedLock> CreateOrOpen(const std::string& name);

    // Waits at most the given time to own the mutex. An abandoned mutex counts as not owned.
    bool TryAcquireFor(std::chrono::milliseconds limit);
    void Release() noexcept;
    bool Owned() const noexcept { return owned_; }

    NamedLock(NamedLock&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)),
          owned_(std::exchange(other.owned_, false)) {}
    NamedLock& operator=(NamedLock&& other) noexcept;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    ~NamedLock();

  private:
    explicit NamedLock(void* handle) noexcept : handle_(handle) {}

    void* handle_ = nullptr;  // HANDLE of the mutex
    bool owned_ = false;
};

}  // namespace q8user::platform
