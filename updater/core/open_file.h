// An open file descriptor that is closed, through the calls that opened it, when it goes out of
// scope. Move-only.
#pragma once

#include <utility>

#include "core/file_calls.h"

namespace q8 {

class OpenFile {
  public:
    OpenFile(FileCalls& calls, int fd) noexcept : calls_(&calls), fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) calls_->Close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile(OpenFile&& other) noexcept : calls_(other.calls_), fd_(std::exchange(other.fd_, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) calls_->Close(fd_);
            calls_ = other.calls_;
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Closes now; false with errno set when the close reported an error (a delayed write
    // error of NFS and some full disks shows up only here).
    bool Close() { return calls_->Close(std::exchange(fd_, -1)) == 0; }

  private:
    FileCalls* calls_;
    int fd_;
};

}  // namespace q8
