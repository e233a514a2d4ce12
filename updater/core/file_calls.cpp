#include "core/file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace q8 {

int FileCalls::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

ssize_t FileCalls::Read(int fd, void* buffer, size_t count) {
    return ::read(fd, buffer, count);
}

ssize_t FileCalls::Write(int fd, const void* buffer, size_t count) {
    return ::write(fd, buffer, count);
}

int FileCalls::Fsync(int fd) {
    return ::fsync(fd);
}

int FileCalls::Close(int fd) {
    return ::close(fd);
}

int FileCalls::Rename(const char* from, const char* to) {
    return std::rename(from, to);
}

int FileCalls::Unlink(const char* path) {
    return ::unlink(path);
}

int FileCalls::Mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}

int FileCalls::Access(const char* path, int mode) {
    return ::access(path, mode);
}

FileCalls& RealFileCalls() noexcept {
    static FileCalls calls;
    return calls;
}

}  // namespace q8
