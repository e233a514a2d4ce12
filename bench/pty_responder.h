// A minimal device stand-in for benchmarks: a thread on the master side of a pty that answers
// every complete request of a fixed length with a fixed reply, as fast as it can.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class PtyResponder {
  public:
    PtyResponder(std::size_t requestLength, std::vector<unsigned char> reply)
        : requestLength_(requestLength), reply_(std::move(reply)) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("cannot create a pseudo-terminal");
        slavePath_ = ptsname(master_);
        // Keep one slave descriptor open so that the master never sees a hang-up between opens.
        keepAlive_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyResponder() {
        char byte = 0;
        (void)!::write(stopPipe_[1], &byte, 1);
        thread_.join();
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        if (keepAlive_ >= 0) ::close(keepAlive_);
        ::close(master_);
    }
    PtyResponder(const PtyResponder&) = delete;
    PtyResponder& operator=(const PtyResponder&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    long answered() const { return answered_.load(); }

  private:
    void serve() {
        std::vector<unsigned char> pending;
        unsigned char chunk[256];
        for (;;) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) continue;
            pending.insert(pending.end(), chunk, chunk + n);
            while (pending.size() >= requestLength_) {
                pending.erase(pending.begin(),
                              pending.begin() + static_cast<std::ptrdiff_t>(requestLength_));
                (void)!::write(master_, reply_.data(), reply_.size());
                ++answered_;
            }
        }
    }

    std::size_t requestLength_;
    std::vector<unsigned char> reply_;
    int master_ = -1;
    int keepAlive_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string slavePath_;
    std::atomic<long> answered_{0};
    std::thread thread_;
};
