#include "core/durable_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "core/open_file.h"

namespace q8 {

namespace {

// A chain of links longer than this is refused rather than followed (the system's own limit
// is larger; no file of ours needs more than a few).
constexpr int kMostLinksFollowed = 8;
// Temporary files of a process that is still running are left alone unless this old (its
// number may have been given to another process since).
constexpr qint64 kStaleTemporarySeconds = 24 * 60 * 60;
// .<name>~q8-<process>-<random>
const QString kTemporaryMark = QStringLiteral("~q8-");

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Failure(const QString& what, const QString& path, int error) {
    return QStringLiteral("%1 %2: %3").arg(what, path, Reason(error));
}

QByteArray Name(const QString& path) {
    return QFile::encodeName(path);
}

bool IsPrivate(FileKind kind) {
    return kind == FileKind::Journal || kind == FileKind::Backup;
}

// The mode a new file is created with (the umask still applies).
mode_t NewFileMode(FileKind kind) {
    return IsPrivate(kind) ? 0600 : 0666;
}

const char* Noun(FileKind kind) {
    switch (kind) {
        case FileKind::Settings:
            return "a settings file";
        case FileKind::ActivityLog:
            return "an activity log";
        case FileKind::Journal:
            return "an update journal";
        case FileKind::Backup:
            return "a device backup";
        case FileKind::Image:
            return "a firmware image";
        case FileKind::Signature:
            return "an image signature";
        case FileKind::TrustKey:
            return "a trust key";
    }
    return "a file";
}

// What a file that is not a plain file is, for a message.
QString WhatItIs(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
    return QStringLiteral("not a plain file");
}

// A new folder's name reaches the disk with its parent.
bool FlushFolder(const QString& folder, FileCalls& calls) {
    OpenFile directory(calls,
                       calls.Open(Name(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    return directory.get() >= 0 && calls.Fsync(directory.get()) == 0;
}

// Creates the folder and the folders above it that are missing, each 0700 and flushed into
// its parent.
QString MakeFolder(const QString& folder, FileCalls& calls) {
    struct stat status {};
    if (calls.Stat(Name(folder).constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return {};
        return QStringLiteral("cannot create the folder %1: it is %2")
            .arg(folder, WhatItIs(status.st_mode));
    }
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder) {
        if (QString error = MakeFolder(parent, calls); !error.isEmpty()) return error;
    }
    if (calls.Mkdir(Name(folder).constData(), 0700) != 0) {
        if (errno == EEXIST) return {};  // made by another process meanwhile
        return Failure(QStringLiteral("cannot create the folder"), folder, errno);
    }
    if (!FlushFolder(parent, calls)) {
        return Failure(QStringLiteral("created, but cannot flush the folder"), parent, errno);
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

// A new file beside target, named .<name>~q8-<process>-<random>, created exclusively and
// without following a link planted under that name.
std::pair<int, QString> CreateTemporary(const QString& target, mode_t mode, FileCalls& calls) {
    const QFileInfo info(target);
    for (int attempt = 0;; ++attempt) {
        const QString name = QStringLiteral("%1/.%2%3%4-%5")
                                 .arg(info.absolutePath(), info.fileName(), kTemporaryMark)
                                 .arg(::getpid())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
        const int fd = calls.Open(Name(name).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST || attempt == 100) return {fd, name};
    }
}

// A folder anyone may write to and rename in only their own files: a link there may have
// been planted by anyone.
bool IsSharedFolder(const QString& folder, FileCalls& calls) {
    struct stat status {};
    if (calls.Stat(Name(folder).constData(), &status) != 0) return false;
    return (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
}

std::optional<QString> LinkTarget(const QString& link, FileCalls& calls) {
    std::array<char, 4096> buffer{};
    const ssize_t length = calls.Readlink(Name(link).constData(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    const QString target =
        QFile::decodeName(QByteArray(buffer.data(), static_cast<qsizetype>(length)));
    return QDir::cleanPath(QFileInfo(link).absoluteDir().absoluteFilePath(target));
}

// The file a write of path lands on.
struct WriteTarget {
    QString path;
    bool exists = false;
    mode_t mode = 0;  // exists: its permission bits (set-id and sticky bits are not kept)
};

// Follows path's links as far as the user may be taken: every link the user's, none in a
// shared folder, and the end a plain file of the user's or nothing yet (path itself only).
std::optional<WriteTarget> ResolveWriteTarget(const QString& path, FileCalls& calls,
                                              QString& error) {
    const uid_t user = calls.Geteuid();
    QString current = QFileInfo(path).absoluteFilePath();
    for (int links = 0;; ++links) {
        struct stat status {};
        if (calls.Lstat(Name(current).constData(), &status) != 0) {
            if (errno == ENOENT && links == 0) return WriteTarget{current};
            if (errno == ENOENT) {
                error = QStringLiteral(
                            "refused to write %1: it is a symbolic link to %2, which "
                            "does not exist")
                            .arg(path, current);
                return std::nullopt;
            }
            error = Failure(QStringLiteral("cannot examine"), current, errno);
            return std::nullopt;
        }
        const QString folder = QFileInfo(current).absolutePath();
        if (S_ISLNK(status.st_mode)) {
            if (links == kMostLinksFollowed) {
                error = QStringLiteral("refused to write %1: more than %2 symbolic links in a row")
                            .arg(path)
                            .arg(kMostLinksFollowed);
                return std::nullopt;
            }
            if (status.st_uid != user) {
                error = QStringLiteral(
                            "refused to write %1: %2 is a symbolic link that belongs to "
                            "another user (uid %3)")
                            .arg(path, current)
                            .arg(status.st_uid);
                return std::nullopt;
            }
            if (IsSharedFolder(folder, calls)) {
                error = QStringLiteral(
                            "refused to write %1: %2 is a symbolic link in %3, a folder "
                            "anyone can write to")
                            .arg(path, current, folder);
                return std::nullopt;
            }
            const std::optional<QString> next = LinkTarget(current, calls);
            if (!next) {
                error = Failure(QStringLiteral("cannot read the link"), current, errno);
                return std::nullopt;
            }
            current = *next;
            continue;
        }
        if (!S_ISREG(status.st_mode)) {
            error = QStringLiteral("refused to write %1: %2 is %3, not a plain file")
                        .arg(path, current, WhatItIs(status.st_mode));
            return std::nullopt;
        }
        if (status.st_uid != user && (links > 0 || IsSharedFolder(folder, calls))) {
            error = QStringLiteral("refused to write %1: %2 belongs to another user (uid %3)")
                        .arg(path, current)
                        .arg(status.st_uid);
            return std::nullopt;
        }
        return WriteTarget{current, true, static_cast<mode_t>(status.st_mode & 0777)};
    }
}

// The new content in a temporary file beside target, flushed and closed, with the mode the
// file will keep. Returns its name, or nullopt with error set (and nothing left behind).
std::optional<QString> WriteTemporary(const WriteTarget& target, const QByteArray& content,
                                      FileKind kind, FileCalls& calls, QString& error) {
    const std::pair<int, QString> created = CreateTemporary(target.path, NewFileMode(kind), calls);
    const QString& temporary = created.second;
    if (created.first < 0) {
        error = Failure(QStringLiteral("cannot create"), temporary, errno);
        return std::nullopt;
    }
    OpenFile file(calls, created.first);
    const auto fail = [&](const char* what) {
        const int problem = errno;
        if (file.get() >= 0) file.Close();
        calls.Unlink(Name(temporary).constData());
        error = Failure(QLatin1String(what), temporary, problem);
        return std::nullopt;
    };
    // A replaced file keeps its mode; a journal or a backup stays the user's alone.
    if (target.exists) {
        const mode_t mode = IsPrivate(kind) ? (target.mode & 0700) : target.mode;
        if (calls.Fchmod(file.get(), mode) != 0) return fail("cannot set the mode of");
    }
    if (!WriteAll(calls, file.get(), content)) return fail("cannot write");
    if (calls.Fsync(file.get()) != 0) return fail("cannot flush");
    if (!file.Close()) return fail("cannot close");
    return temporary;
}

}  // namespace

qsizetype LargestFileOf(FileKind kind) {
    switch (kind) {
        case FileKind::Settings:
        case FileKind::ActivityLog:
            return kLargestSettingsFile;
        case FileKind::Journal:
        case FileKind::Backup:
            return kLargestJournalFile;
        case FileKind::Image:
            return kFirmwareImageBytes;
        case FileKind::Signature:
            return kLargestSignatureFile;
        case FileKind::TrustKey:
            return kLargestTrustKeyFile;
    }
    return kLargestSettingsFile;
}

QString WriteFileAtomically(const QString& path, const QByteArray& content, FileKind kind,
                            FileCalls& calls) {
    const QString folder = QFileInfo(path).absolutePath();
    if (QString error = MakeFolder(folder, calls); !error.isEmpty()) return error;
    return ReplaceFileAtomically(path, content, kind, calls);
}

QString ReplaceFileAtomically(const QString& path, const QByteArray& content, FileKind kind,
                              FileCalls& calls) {
    QString error;
    const std::optional<WriteTarget> target = ResolveWriteTarget(path, calls, error);
    if (!target) return error;
    const std::optional<QString> temporary = WriteTemporary(*target, content, kind, calls, error);
    if (!temporary) return error;
    // rename() replaces the name itself: a link put there since it was examined is replaced,
    // never followed.
    if (calls.Rename(Name(*temporary).constData(), Name(target->path).constData()) != 0) {
        const int problem = errno;
        calls.Unlink(Name(*temporary).constData());
        return QStringLiteral("cannot rename %1 to %2: %3")
            .arg(*temporary, target->path, Reason(problem));
    }
    // The rename itself reaches the disk with the folder.
    const QString folder = QFileInfo(target->path).absolutePath();
    if (!FlushFolder(folder, calls)) {
        return Failure(QStringLiteral("written, but cannot flush the folder"), folder, errno);
    }
    return {};
}

FileCreation CreateFileExclusively(const QString& path, const QByteArray& content, FileKind kind,
                                   FileCalls& calls) {
    FileCreation creation;
    const QString target = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    if (QString error = MakeFolder(folder, calls); !error.isEmpty()) {
        creation.error = error;
        return creation;
    }
    const std::optional<QString> temporary =
        WriteTemporary(WriteTarget{target}, content, kind, calls, creation.error);
    if (!temporary) return creation;
    // link() gives the whole file its name, or fails when the name is taken (by a file, a
    // folder or a link, which it does not follow): nothing is ever written over.
    const int linked = calls.Link(Name(*temporary).constData(), Name(target).constData());
    const int problem = errno;
    calls.Unlink(Name(*temporary).constData());
    if (linked != 0) {
        if (problem == EEXIST) {
            creation.outcome = FileCreation::Outcome::Exists;
            creation.error = Failure(QStringLiteral("cannot create"), target, problem);
        } else {
            creation.error = QStringLiteral("cannot create %1: %2").arg(target, Reason(problem));
        }
        return creation;
    }
    if (!FlushFolder(folder, calls)) {
        creation.error =
            Failure(QStringLiteral("written, but cannot flush the folder"), folder, errno);
        return creation;
    }
    creation.outcome = FileCreation::Outcome::Created;
    return creation;
}

int RemoveStaleTemporaries(const QString& folder, FileCalls& calls) {
    static const QRegularExpression kTemporary(
        QStringLiteral("^\\..+%1(\\d+)-[0-9a-f]{8}$")
            .arg(QRegularExpression::escape(kTemporaryMark)));
    const uid_t user = calls.Geteuid();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = kTemporary.match(name);
        if (!match.hasMatch()) continue;
        const QByteArray path = Name(QDir(folder).filePath(name));
        struct stat status {};
        if (calls.Lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != user) {
            continue;
        }
        bool numberOk = false;
        const long process = match.captured(1).toLong(&numberOk);
        if (!numberOk || process == ::getpid()) continue;
        const bool running = process > 0 && process <= 0x7fffffff &&
                             (::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM);
        if (running && now - status.st_mtime < kStaleTemporarySeconds) continue;
        if (calls.Unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

FileReading ReadWholeFile(const QString& path, FileKind kind, FileCalls& calls) {
    FileReading reading;
    const qsizetype largest = LargestFileOf(kind);
    const auto fail = [&](const QString& error) {
        reading.outcome = FileReading::Outcome::Failed;
        reading.error = error;
        reading.content.clear();
        return reading;
    };
    const auto wrongSize = [&](qint64 size) {
        if (kind == FileKind::Image) {
            fail(QStringLiteral("the file %1 is %2 bytes long; a firmware image is %3 bytes")
                     .arg(path)
                     .arg(size)
                     .arg(kFirmwareImageBytes));
            reading.outcome = FileReading::Outcome::WrongSize;
            return reading;
        }
        return fail(QStringLiteral("cannot read %1: it is %2 bytes long; %3 is at most %4 bytes")
                        .arg(path)
                        .arg(size)
                        .arg(QLatin1String(Noun(kind)))
                        .arg(largest));
    };
    // Non-blocking: a pipe put where a file belongs must not hold the program.
    OpenFile file(
        calls, calls.Open(Name(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0));
    if (file.get() < 0) {
        // No such file, or a part of its folder is a plain file: either way there is none.
        if (errno == ENOENT || errno == ENOTDIR) {
            reading.error = QStringLiteral("cannot read %1: there is no such file").arg(path);
            return reading;
        }
        if (errno == ENXIO) {  // a socket
            return fail(QStringLiteral("cannot read %1: it is not a plain file").arg(path));
        }
        return fail(Failure(QStringLiteral("cannot open"), path, errno));
    }
    struct stat status {};
    if (calls.Fstat(file.get(), &status) != 0) {
        return fail(Failure(QStringLiteral("cannot examine"), path, errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(QStringLiteral("cannot read %1: it is %2, not a plain file")
                        .arg(path, WhatItIs(status.st_mode)));
    }
    if (status.st_size > largest) return wrongSize(status.st_size);
    // Bounded even when the size said otherwise (a file that grows, a file of /proc).
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t got = calls.Read(file.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(Failure(QStringLiteral("cannot read"), path, errno));
        }
        if (got == 0) break;
        if (reading.content.size() + got > largest) {
            return wrongSize(reading.content.size() + got);
        }
        reading.content.append(chunk.data(), static_cast<qsizetype>(got));
    }
    if (reading.content.isEmpty() && kind != FileKind::Settings && kind != FileKind::Image) {
        return fail(QStringLiteral("cannot read %1: the file is empty").arg(path));
    }
    if (kind == FileKind::Image && reading.content.size() != kFirmwareImageBytes) {
        return wrongSize(reading.content.size());
    }
    reading.outcome = FileReading::Outcome::Read;
    return reading;
}

}  // namespace q8
