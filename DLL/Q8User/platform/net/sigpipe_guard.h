// Writing to a socket whose peer has gone raises SIGPIPE, which ends a process that has not
// set it aside. OpenSSL writes with write(), which has no MSG_NOSIGNAL, and a library must not
// change the process's signal handling: for the guard's lifetime SIGPIPE is blocked in the
// calling thread, and a SIGPIPE the guarded writes raised is taken back before it is unblocked.
// The write itself then fails with EPIPE, as it should.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace q8user::platform::net {

class SigpipeGuard {
  public:
    SigpipeGuard() noexcept {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // One already pending was not ours: it is left for the thread to receive.
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    ~SigpipeGuard() {
        if (!blocked_) return;
        if (!wasPending_) {
            const timespec now{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
    bool blocked_ = false;
};

}  // namespace q8user::platform::net
