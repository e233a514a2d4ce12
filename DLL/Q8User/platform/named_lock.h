// A lock shared by every process of the user under one name: a lock file in the user's runtime
// directory. The system releases it when its owner dies, so a crashed owner never blocks others.
// Only the user can reach it: another local user cannot create it first or hold it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace q8user::platform {

class NamedLock {
  public:
    // Creates the lock, or opens it when another process has created it already; not owned.
    // Nothing when the file cannot be opened or is not a plain file of the user.
    static std::optional<NamedLock> CreateOrOpen(const std::string& name);
    // The same for the given user id (the one the process runs as, above).
    static std::optional<NamedLock> CreateOrOpenFor(const std::string& name, uint32_t user);
    // Where the lock of that name lives: $XDG_RUNTIME_DIR/<name> when that folder is the user's
    // and closed to everyone else (0700), else /tmp/<name>-<uid>.
    static std::filesystem::path PathFor(const std::string& name);
    static std::filesystem::path PathFor(const std::string& name, uint32_t user);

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
