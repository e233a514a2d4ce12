// A lock shared by every process of the user under one name: a lock file in the user's runtime
// directory. The system releases it when its owner dies, so a crashed owner never blocks others.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace q8user::platform {

class NamedLock {
  public:
    // Creates the lock, or opens it when another process has created it already; not owned.
    static std::optional<NamedLock> CreateOrOpen(const std::string& name);
    // Where the lock of that name lives: $XDG_RUNTIME_DIR/<name>, else /tmp/<name>-<uid>.
    static std::filesystem::path PathFor(const std::string& name);

    // Waits at most the given time to own the lock.
    bool TryAcquireFor(std::chrono::milliseconds limit);
    void Release() noexcept;
    bool Owned() const noexcept { return owned_; }

    NamedLock(NamedLock&& other) noexcept;
    NamedLock& operator=(NamedLock&& other) noexcept;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    ~NamedLock() { Release(); }

  private:
    explicit NamedLock(UniqueFd fd) noexcept : fd_(std::move(fd)) {}

    UniqueFd fd_;
    bool owned_ = false;
};

}  // namespace q8user::platform
