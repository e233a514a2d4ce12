#include "core/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace q8 {

namespace {

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Failure(const QString& what, const QString& path, int error) {
    return QStringLiteral("%1 %2: %3").arg(what, path, Reason(error));
}

// Closes a descriptor through the calls that opened it when it goes out of scope.
class OpenFile {
  public:
    OpenFile(FileCalls& calls, int fd) : calls_(calls), fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) calls_.Close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return fd_; }
    // Closes now; false with errno set when the close reported an error (a delayed write
    // error of NFS and some full disks shows up only here).
    bool Close() { return calls_.Close(std::exchange(fd_, -1)) == 0; }

  private:
    FileCalls& calls_;
    int fd_;
};

// Creates the folder and the folders above it that are missing.
QString MakeFolder(const QString& folder, FileCalls& calls) {
    if (QFileInfo(folder).isDir()) return {};
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder) {
        if (QString error = MakeFolder(parent, calls); !error.isEmpty()) return error;
    }
    if (calls.Mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST) {
        return Failure(QStringLiteral("cannot create the folder"), folder, errno);
    }
    return {};
}

bool WriteAll(FileCalls& calls, int fd, const QByteArray& content) {
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = calls.Write(fd, data, static_cast<std::size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {  // a device that takes nothing would loop for ever
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// A new file beside target, named .<name>.<random>, created exclusively.
std::pair<int, QString> CreateTemporary(const QString& target, FileCalls& calls) {
    const QFileInfo info(target);
    for (int attempt = 0;; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3")
                                 .arg(info.absolutePath(), info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
        const int fd = calls.Open(QFile::encodeName(name).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 100) return {fd, name};
    }
}

QString TargetOf(const QString& path) {
    const QFileInfo info(path);
    return info.isSymLink() ? info.symLinkTarget() : path;
}

}  // namespace

QString WriteFileAtomically(const QString& path, const QByteArray& content, FileCalls& calls) {
    const QString folder = QFileInfo(TargetOf(path)).absolutePath();
    if (QString error = MakeFolder(folder, calls); !error.isEmpty()) return error;
    return ReplaceFileAtomically(path, content, calls);
}

QString ReplaceFileAtomically(const QString& path, const QByteArray& content, FileCalls& calls) {
    const QString target = TargetOf(path);
    const QString folder = QFileInfo(target).absolutePath();

    const std::pair<int, QString> created = CreateTemporary(target, calls);
    const int fd = created.first;
    const QString& temporary = created.second;
    if (fd < 0) return Failure(QStringLiteral("cannot create"), temporary, errno);
    OpenFile file(calls, fd);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const auto fail = [&](const char* what) {
        const int error = errno;
        if (file.get() >= 0) file.Close();
        calls.Unlink(temporaryName.constData());
        return Failure(QLatin1String(what), temporary, error);
    };
    if (!WriteAll(calls, file.get(), content)) return fail("cannot write");
    if (calls.Fsync(file.get()) != 0) return fail("cannot flush");
    if (!file.Close()) return fail("cannot close");
    if (calls.Rename(temporaryName.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        calls.Unlink(temporaryName.constData());
        return QStringLiteral("cannot rename %1 to %2: %3").arg(temporary, target, Reason(error));
    }
    // The rename itself reaches the disk with the folder.
    OpenFile directory(calls, calls.Open(QFile::encodeName(folder).constData(),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (directory.get() < 0 || calls.Fsync(directory.get()) != 0) {
        return Failure(QStringLiteral("written, but cannot flush the folder"), folder, errno);
    }
    return {};
}

FileReading ReadWholeFile(const QString& path, FileCalls& calls, qsizetype largest) {
    FileReading reading;
    // Non-blocking: a pipe put where a file belongs must not hold the program.
    OpenFile file(calls, calls.Open(QFile::encodeName(path).constData(),
                                    O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
    if (file.get() < 0) {
        // No such file, or a part of its folder is a plain file: either way there is none.
        if (errno == ENOENT || errno == ENOTDIR) return reading;
        reading.outcome = FileReading::Outcome::Failed;
        reading.error = Failure(QStringLiteral("cannot open"), path, errno);
        return reading;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) == 0 && !S_ISREG(status.st_mode)) {
        reading.outcome = FileReading::Outcome::Failed;
        reading.error = QStringLiteral("cannot read %1: not a plain file").arg(path);
        return reading;
    }
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t got = calls.Read(file.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            reading.outcome = FileReading::Outcome::Failed;
            reading.error = Failure(QStringLiteral("cannot read"), path, errno);
            reading.content.clear();
            return reading;
        }
        if (got == 0) break;
        if (reading.content.size() + got > largest) {
            reading.outcome = FileReading::Outcome::Failed;
            reading.error =
                QStringLiteral("cannot read %1: longer than %2 bytes").arg(path).arg(largest);
            reading.content.clear();
            return reading;
        }
        reading.content.append(chunk.data(), static_cast<qsizetype>(got));
    }
    reading.outcome = FileReading::Outcome::Read;
    return reading;
}

}  // namespace q8
