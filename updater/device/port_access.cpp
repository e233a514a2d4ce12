/*
 * Finds out whether a COM number's device can be opened now and gathers what explains a refusal.
 * CheckPortAccess resolves the number to a path, sets aside entries that hold a URL, then tries an
 * open and sorts the resulting errno into a kind. The extra fields are filled only for the kind
 * that needs them: ownership for a refused permission, holders for a busy device. PermissionAdvice
 * then works from those ownership fields. The answer holds only for the moment of the check, since
 * the device is not kept open.
 */
#include "device/port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "port_map.h"

namespace q8 {

namespace {

// ENXIO and ENODEV can come from a node that exists with no hardware behind it, which counts as
// missing just like an absent path.
bool IsMissingError(int error) {
    return error == ENOENT || error == ENXIO || error == ENODEV || error == ENOTDIR;
}

// The owner, group and permission bits of the device node.
void ReadOwnership(const QString& device, PortAccess& access) {
    struct stat info {};
    // stat follows links, so a linked name gives the ownership of the node it leads to. On failure
    // the group stays empty, which PermissionAdvice takes as nothing known.
    if (::stat(QFile::encodeName(device).constData(), &info) != 0) return;
    access.mode = static_cast<unsigned>(info.st_mode) & 07777U;
    if (const struct group* entry = ::getgrgid(info.st_gid); entry != nullptr) {
        access.group = QString::fromLocal8Bit(entry->gr_name);
    } else {
        access.group = QString::number(info.st_gid);
    }
    if (const struct passwd* entry = ::getpwuid(info.st_uid); entry != nullptr) {
        access.owner = QString::fromLocal8Bit(entry->pw_name);
    } else {
        access.owner = QString::number(info.st_uid);
    }
}

constexpr unsigned kGroupReadWrite = 0060U;

}  // namespace

int OpenAndLockDevice(const QString& device) {
    // O_NONBLOCK keeps the open from waiting for a carrier signal on the line.
    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = 0;
    // errno is saved before the close, which could overwrite it. A lock held elsewhere becomes
    // EBUSY, the usual value for a device in use.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) result = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);  // also drops the lock
    return result;
}

QString PortDevicePath(std::uint16_t port) {
    const auto device = q8user::ResolvePortDevice(port);
    return device ? QFile::decodeName(device->c_str()) : QString();
}

QStringList DeviceHolders(const QString& device) {
    // The links under /proc name the real node, so the device is resolved first; a path that leads
    // nowhere has no holders.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty()) return {};
    const QString self = QString::number(::getpid());
    QStringList holders;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric || pid == self) continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        // The descriptor folder of another user's process may be unreadable. It then lists as
        // empty, and that holder is left out.
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() != target) continue;
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            QString name;
            if (comm.open(QIODevice::ReadOnly))
                name = QString::fromLocal8Bit(comm.readAll()).trimmed();
            holders << (name.isEmpty() ? pid
                                       : pid + QStringLiteral(" (") + name + QLatin1Char(')'));
            // One match is enough: a process with several descriptors on the device is listed
            // once.
            break;
        }
    }
    return holders;
}

QString PermissionAdvice(const PortAccess& access) {
    if (access.group.isEmpty()) return QStringLiteral("ask for access to it");
    // Both bits are needed: 0660 leaves 0060 and passes, while 0640 leaves 0040 and does not.
    if ((access.mode & kGroupReadWrite) == kGroupReadWrite) {
        return QStringLiteral("join the group %1 (sudo usermod -aG %1 $USER, then log in again)")
            .arg(access.group);
    }
    // Joining the group would not help: its members may not read and write the node either.
    return QStringLiteral(
               "it is owned by %1:%2 with mode %3, so joining its group would not help; "
               "have its group given read and write access (e.g. a udev rule with "
               "GROUP=\"dialout\", MODE=\"0660\", then join that group) or run as %1")
        .arg(access.owner, access.group)
        .arg(access.mode, 4, 8, QLatin1Char('0'));
}

PortAccess CheckPortAccess(std::uint16_t port, const DeviceOpenCheck& open) {
    PortAccess access;
    access.device = PortDevicePath(port);
    if (access.device.isEmpty()) return access;
    // This test comes before the open because a URL entry is no serial device to open and lock.
    if (const auto url = q8user::PortEntryUrl(QFile::encodeName(access.device).toStdString())) {
        access.kind = PortAccess::Kind::Network;
        access.url = QString::fromStdString(*url);
        return access;
    }
    const int error = open ? open(access.device) : OpenAndLockDevice(access.device);
    if (error == 0) {
        access.kind = PortAccess::Kind::Free;
    } else if (error == EACCES || error == EPERM) {
        access.kind = PortAccess::Kind::NoPermission;
        ReadOwnership(access.device, access);
    } else if (IsMissingError(error)) {
        access.kind = PortAccess::Kind::Missing;
    } else {
        // EBUSY (exclusive mode, another opener's lock) and anything else that says "not now".
        access.kind = PortAccess::Kind::Busy;
        access.holders = DeviceHolders(access.device);
    }
    return access;
}

}  // namespace q8
