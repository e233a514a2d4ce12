/*
 * Acquire opens or creates the lock file, locks it without waiting and checks that the name still
 * leads to it. The JournalLock it returns owns the descriptor until Release removes the file and
 * closes it. A move leaves -1 behind, so a lock is released by one object only.
 */
#include "update/journal_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <utility>

namespace q8 {

namespace {

// The journal /data/a.json gets the lock file /data/.a.json.lock.
QString LockPathOf(const QString& journalPath) {
    const QFileInfo journal(journalPath);
    return journal.absolutePath() + QStringLiteral("/.") + journal.fileName() +
           QStringLiteral(".lock");
}

// Reads errno, so it has to run before another call can change it; Acquire builds its message
// before closing the descriptor for that reason.
QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

std::optional<JournalLock> JournalLock::Acquire(const QString& journalPath, QString* error) {
    const QString lockPath = LockPathOf(journalPath);
    const QByteArray name = QFile::encodeName(lockPath);
    // The holder before us may remove the file between our open and our lock: the lock counts
    // only when it is on the file the name still leads to.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_CLOEXEC keeps the descriptor out of programs started from here, which could otherwise
        // keep the lock alive.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (error) *error = QStringLiteral("cannot open %1: %2").arg(lockPath, SystemError());
            return std::nullopt;
        }
        int locked = 0;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const bool busy = errno == EWOULDBLOCK;
            if (error) {
                *error = busy ? QStringLiteral("%1 is in use by another update").arg(journalPath)
                              : QStringLiteral("cannot lock %1: %2").arg(lockPath, SystemError());
            }
            ::close(fd);
            return std::nullopt;
        }
        struct stat held {};
        struct stat named {};
        // Without this check, one process could lock a file already unlinked while another creates
        // and locks a new one under the same name, and both would hold the journal.
        if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            return JournalLock(journalPath, lockPath, fd);
        }
        ::close(fd);
    }
    if (error) *error = QStringLiteral("cannot lock %1: it keeps changing").arg(lockPath);
    return std::nullopt;
}

bool JournalLock::HeldElsewhere(const QString& journalPath) {
    const QByteArray name = QFile::encodeName(LockPathOf(journalPath));
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // nobody made it, or the holder removed it
    // The shared lock is refused while an exclusive one is held. flock() ties a lock to the open
    // file, so a JournalLock in this same process counts as well.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

JournalLock::JournalLock(QString journalPath, QString lockPath, int fd)
    : journalPath_(std::move(journalPath)), lockPath_(std::move(lockPath)), fd_(fd) {}

JournalLock::JournalLock(JournalLock&& other) noexcept
    : journalPath_(std::move(other.journalPath_)),
      lockPath_(std::move(other.lockPath_)),
      fd_(std::exchange(other.fd_, -1)) {}

JournalLock& JournalLock::operator=(JournalLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is given up first; overwriting fd_ would leak it.
        Release();
        journalPath_ = std::move(other.journalPath_);
        lockPath_ = std::move(other.lockPath_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

JournalLock::~JournalLock() {
    Release();
}

void JournalLock::Release() {
    // A moved-from object must not unlink the file its new owner has locked.
    if (fd_ < 0) return;
    // Removed while still locked: whoever opened it meanwhile sees it is no longer the named
    // file and opens again.
    ::unlink(QFile::encodeName(lockPath_).constData());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace q8
