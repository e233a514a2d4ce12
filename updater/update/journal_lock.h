// A journal in use: while an update, a resume or a restore works from a journal, it holds the
// journal's lock, and no other process (another q8ctl, the window) takes the same journal. The
// lock is a hidden file beside the journal (".<journal name>.lock"; the journal itself is
// replaced by a rename on every write, so its own inode cannot carry a lock), locked with
// flock() and removed when released. A process that ends releases its locks with it.
#pragma once

#include <QString>
#include <optional>

namespace q8 {

class JournalLock {
  public:
    // The lock of the journal at path, or nullopt when another holder has it (or it cannot be
    // made: error says why).
    static std::optional<JournalLock> Acquire(const QString& journalPath, QString* error = nullptr);
    // Whether some other holder uses the journal now.
    static bool HeldElsewhere(const QString& journalPath);

    JournalLock(JournalLock&& other) noexcept;
    JournalLock& operator=(JournalLock&& other) noexcept;
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;
    ~JournalLock();

    const QString& JournalPath() const { return journalPath_; }

  private:
    JournalLock(QString journalPath, QString lockPath, int fd);
    void Release();

    QString journalPath_;
    QString lockPath_;
    int fd_ = -1;  // owned
};

}  // namespace q8
