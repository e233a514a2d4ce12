// Another process that holds the advisory lock on a file until released (or killed, as a crashed
// owner would be).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

class LockHolder {
  public:
    explicit LockHolder(const std::filesystem::path& path) {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            const int fd = open(path.c_str(), O_RDWR);
            flock(fd, LOCK_EX);
            const char mark = 'x';
            (void)!write(ready[1], &mark, 1);
            pause();
            _exit(0);
        }
        char mark = 0;
        const bool holding = read(ready[0], &mark, 1) == 1;
        close(ready[0]);
        close(ready[1]);
        if (!holding) {
            Release();
            throw std::runtime_error("the lock holder did not start");
        }
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Ends the holder the hard way: a dead owner releases the lock.
    void Release() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};
