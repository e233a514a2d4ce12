/*
 * Each method hands its arguments unchanged to the system call and returns the result as it came,
 * with errno left as the call set it. Nothing is retried or completed here: a read or write cut
 * short, or one interrupted by a signal, reaches the caller, who has to deal with it.
 */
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

int FileCalls::Link(const char* from, const char* to) {
    return ::link(from, to);
}

int FileCalls::Fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

int FileCalls::Lstat(const char* path, struct stat* status) {
    return ::lstat(path, status);
}

int FileCalls::Stat(const char* path, struct stat* status) {
    return ::stat(path, status);
}

int FileCalls::Fstat(int fd, struct stat* status) {
    return ::fstat(fd, status);
}

ssize_t FileCalls::Readlink(const char* path, char* buffer, size_t size) {
    return ::readlink(path, buffer, size);
}

uid_t FileCalls::Geteuid() {
    return ::geteuid();
}

// A function-local static is built on first use, so this is usable even while other static objects
// are being constructed. The object holds no data, so its users share no state.
FileCalls& RealFileCalls() noexcept {
    static FileCalls calls;
    return calls;
}

}  // namespace q8
