/*
 * Keeps update records as lines of text in a file that several processes may append to and read at
 * once. Append takes an exclusive lock on the folder's lock file, moves a full file aside, then
 * writes one line and syncs it. ReadAll takes a shared lock and goes through the old files before
 * the current one. Append returns a failure as a text, while ReadAll passes a file's failure to
 * the warning callback and goes on.
 */
#include "records/records_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "core/open_file.h"
#include "records/record_json.h"

namespace q8 {

namespace {

// More than any records file we write: a file past it is not read whole.
constexpr std::int64_t kLargestReadFile = 64 * 1024 * 1024;

QString ErrnoText(const QString& path, int error) {
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

OpenFile OpenRetrying(const QString& path, int flags, mode_t mode = 0) {
    FileCalls& calls = RealFileCalls();
    int fd = -1;
    do {
        fd = calls.Open(Native(path).constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return OpenFile(calls, fd);
}

// The folder's lock, held while it lives.
class FolderLock {
  public:
    // The lock is on a file of its own because flock belongs to the opened file, not to its name:
    // a lock on the records file would move away with it when Rotate renames it. Error() is 0 only
    // when the lock was taken.
    FolderLock(const QString& folder, int operation)
        : fd_(OpenRetrying(folder + QStringLiteral("/.records.lock"), O_RDWR | O_CREAT, 0600)) {
        if (!fd_) {
            error_ = errno;
            return;
        }
        while (::flock(fd_.get(), operation) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return;
        }
    }
    int Error() const { return error_; }

  private:
    OpenFile fd_;
    int error_ = 0;
};

bool WriteAll(int fd, const QByteArray& bytes) {
    // One write(): with O_APPEND the line lands whole at the end. A short write of a regular
    // file happens only when the disk is full; the rest then follows at once.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += wrote;
    }
    return true;
}

std::int64_t SizeOf(const QString& path) {
    struct stat status {};
    if (::stat(Native(path).constData(), &status) != 0) return 0;
    return static_cast<std::int64_t>(status.st_size);
}

// A plain file's content, opened without blocking; false with error set otherwise.
bool ReadPlainFile(const QString& path, QByteArray& content, QString& error) {
    const OpenFile fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) {
        // A missing file leaves error empty, which ReadAll takes as nothing to warn of: the old
        // files need not exist.
        if (errno != ENOENT) error = ErrnoText(path, errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        error = ErrnoText(path, errno);
        return false;
    }
    if (!S_ISREG(status.st_mode) || status.st_size > kLargestReadFile) {
        error = path + QStringLiteral(": not a records file");
        return false;
    }
    content.resize(static_cast<qsizetype>(status.st_size));
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(fd.get(), content.data() + done,
                                   static_cast<std::size_t>(content.size() - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = ErrnoText(path, errno);
            return false;
        }
        // The file got shorter since fstat; the truncate below cuts off the part that was not
        // filled.
        if (got == 0) break;
        done += got;
    }
    content.truncate(done);
    return true;
}

void ReadLines(const QString& path, const QByteArray& content, std::vector<UpdateRecord>& records,
               const RecordWarning& warn) {
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The split leaves an empty piece after the last line break. Blank lines are skipped but
        // still counted, so i + 1 is the line number an editor shows.
        if (lines[i].trimmed().isEmpty()) continue;
        std::optional<UpdateRecord> record = ParseRecordLine(lines[i]);
        if (record) {
            records.push_back(std::move(*record));
        } else if (warn) {
            warn(QStringLiteral("%1:%2: not an update record; skipped").arg(path).arg(i + 1));
        }
    }
}

}  // namespace

QString DefaultRecordsFile() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path would make the file depend on the working directory, so it is treated like
    // an unset variable.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/q8/records.jsonl");
}

// Puts the number before the last suffix: records.jsonl with n = 1 gives records.1.jsonl.
QString RecordsFile::OldFile(int n) const {
    const QFileInfo file(path_);
    return file.dir().filePath(
        QStringLiteral("%1.%2.%3").arg(file.completeBaseName()).arg(n).arg(file.suffix()));
}

QString RecordsFile::Rotate() const {
    // Works from the oldest down: records.1.jsonl replaces records.2.jsonl, then records.jsonl
    // becomes records.1.jsonl. The other way round would overwrite a file not yet moved. A missing
    // file is no error. The caller must hold the exclusive lock.
    for (int n = kOldRecordsFiles; n >= 1; --n) {
        const QString from = n == 1 ? path_ : OldFile(n - 1);
        if (::rename(Native(from).constData(), Native(OldFile(n)).constData()) != 0 &&
            errno != ENOENT) {
            return ErrnoText(from, errno);
        }
    }
    return {};
}

QString RecordsFile::Append(const UpdateRecord& record) const {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) return folder + QStringLiteral(": cannot be made");
    const FolderLock lock(folder, LOCK_EX);
    if (lock.Error() != 0)
        return ErrnoText(folder + QStringLiteral("/.records.lock"), lock.Error());
    const QByteArray line = RecordLine(record);
    // With a limit of 4194304, a file of 4194000 bytes and a line of 400 would reach 4194400, so
    // the file is rotated first; reaching the limit exactly does not rotate. An empty file stays
    // in place, so a line longer than the limit is still written.
    if (SizeOf(path_) > 0 && SizeOf(path_) + line.size() > limit_) {
        if (const QString error = Rotate(); !error.isEmpty()) return error;
    }
    // Opened only after the rotation: a descriptor from before it would follow the renamed file
    // and put the line into records.1.jsonl.
    const OpenFile fd = OpenRetrying(path_, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY, 0600);
    if (!fd) return ErrnoText(path_, errno);
    if (!WriteAll(fd.get(), line) || ::fsync(fd.get()) != 0) return ErrnoText(path_, errno);
    return {};
}

std::vector<UpdateRecord> RecordsFile::ReadAll(const RecordWarning& warn) const {
    const QString folder = QFileInfo(path_).absolutePath();
    // Shared: no rotation moves the files while they are read. A folder that cannot hold the
    // lock is read all the same.
    const FolderLock lock(folder, LOCK_SH);
    std::vector<UpdateRecord> records;
    for (int n = kOldRecordsFiles; n >= 0; --n) {
        const QString path = n == 0 ? path_ : OldFile(n);
        QByteArray content;
        QString error;
        if (ReadPlainFile(path, content, error)) {
            ReadLines(path, content, records, warn);
        } else if (!error.isEmpty() && warn) {
            warn(error);
        }
    }
    return records;
}

}  // namespace q8
