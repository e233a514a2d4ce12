#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

namespace q8user::platform {

std::filesystem::path NamedLock::PathFor(const std::string& name) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
            return std::filesystem::path(runtime) / name;
    }
    return std::filesystem::path("/tmp") / (name + "-" + std::to_string(::getuid()));
}

std::optional<NamedLock> NamedLock::CreateOrOpen(const std::string& name) {
    const auto path = PathFor(name);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::nullopt;
    return NamedLock(std::move(fd));
}

NamedLock::NamedLock(NamedLock&& other) noexcept
    : fd_(std::move(other.fd_)), owned_(std::exchange(other.owned_, false)) {}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::move(other.fd_);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

bool NamedLock::TryAcquireFor(std::chrono::milliseconds limit) {
    if (!fd_) return false;
    if (owned_) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return owned_ = true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void NamedLock::Release() noexcept {
    if (owned_ && fd_) ::flock(fd_.get(), LOCK_UN);
    owned_ = false;
}

}  // namespace q8user::platform
