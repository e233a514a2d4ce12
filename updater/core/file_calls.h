// The system calls the updater's files are read and written with (the settings file, a saved
// activity log, the update journals), behind one interface, so that a full disk, a read-only
// folder or a failing read can be produced in a test: running as root, permissions produce
// none of them. Everything uses the real calls unless it is given others.
#pragma once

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
};

// The calls of the operating system itself.
FileCalls& RealFileCalls() noexcept;

}  // namespace q8
