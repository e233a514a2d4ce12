// The system calls the updater's files are read and written with (the settings file, a saved
// activity log, the update journals, device backups, firmware images), behind one interface,
// so that a full disk, a read-only folder, a failing read or another user's link can be
// produced in a test: running as root, permissions produce none of them. Everything uses the
// real calls unless it is given others.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace q8 {

class FileCalls {
  public:
    virtual ~FileCalls() = default;

    // Each behaves as the POSIX call of the same name: -1 with errno set on failure.
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual ssize_t Read(int fd, void* buffer, size_t count);
    virtual ssize_t Write(int fd, const void* buffer, size_t count);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
    virtual int Mkdir(const char* path, mode_t mode);
    virtual int Access(const char* path, int mode);
    virtual int Link(const char* from, const char* to);
    virtual int Fchmod(int fd, mode_t mode);
    // Who owns what: a test presents another user's link or a shared folder through these.
    virtual int Lstat(const char* path, struct stat* status);
    virtual int Stat(const char* path, struct stat* status);
    virtual int Fstat(int fd, struct stat* status);
    virtual ssize_t Readlink(const char* path, char* buffer, size_t size);
    virtual uid_t Geteuid();
};

// The calls of the operating system itself.
FileCalls& RealFileCalls() noexcept;

}  // namespace q8
