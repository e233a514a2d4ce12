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

namespace {

constexpr mode_t kPrivateFile = S_IRUSR | S_IWUSR;

// A folder only this user can enter: theirs, and no rights for group or others.
bool IsPrivateFolderOf(const char* folder, uint32_t user) {
    struct stat info {};
    return ::stat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
           (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

std::filesystem::path NamedLock::PathFor(const std::string& name) {
    return PathFor(name, ::geteuid());
}

std::filesystem::path NamedLock::PathFor(const std::string& name, uint32_t user) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime && IsPrivateFolderOf(runtime, user))
        return std::filesystem::path(runtime) / name;
    // /tmp is shared: the name is per user, and the file found there must be the user's own.
    return std::filesystem::path("/tmp") / (name + "-" + std::to_string(user));
}

std::optional<NamedLock> NamedLock::CreateOrOpen(const std::string& name) {
    return CreateOrOpenFor(name, ::geteuid());
}

std::optional<NamedLock> NamedLock::CreateOrOpenFor(const std::string& name, uint32_t user) {
    const auto path = PathFor(name, user);
    // No link is followed and no terminal taken over; the descriptor stays out of children.
    UniqueFd fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, kPrivateFile));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != user)
        return std::nullopt;  // planted by someone else: never wait on a lock they control
    // A file of ours that others may open would let them hold the lock: close it to them.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd.get(), kPrivateFile) != 0)
        return std::nullopt;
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
