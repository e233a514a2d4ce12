// Every file the programs write or read goes through here: the settings file, a saved activity
// log, the update journals, device backups and firmware images, and every file named on the
// command line or in a dialog. All of it through one set of system calls (FileCalls) that a
// test can make fail or make report another owner.
//
// Writes never leave half a file, never follow a link the user did not make and never open a
// file to someone the user did not mean: a replaced file keeps its mode, journals and backups
// are the user's alone. Reads never block (a pipe put where a file belongs) and never take
// more than a file of that kind can be.
#pragma once

#include <QByteArray>
#include <QString>

#include "core/file_calls.h"

namespace q8 {

// What a file holds decides how large it may be and who may read a new one.
enum class FileKind {
    Settings,     // small text, readable as the user's umask allows
    ActivityLog,  // written only
    Journal,      // a customer's calibration: the user's alone
    Backup,       // the same
    Image,        // a firmware image: exactly kFirmwareImageBytes
    Signature,    // an image's detached signature: small, and checked by its reader
    TrustKey,     // a public key that signs images: small PEM text
};

inline constexpr qsizetype kFirmwareImageBytes = 32768;
inline constexpr qsizetype kLargestSettingsFile = 64 * 1024;
inline constexpr qsizetype kLargestJournalFile = 512 * 1024;
inline constexpr qsizetype kLargestSignatureFile = 80;
inline constexpr qsizetype kLargestTrustKeyFile = 4096;

// The largest file of the kind that is read (an image is exactly that long).
qsizetype LargestFileOf(FileKind kind);

// Writes content to path through a temporary file in the same folder (created with its
// parents when missing, 0700, each new folder flushed), fsync, rename and an fsync of the
// folder. Returns an empty text on success, otherwise what went wrong, naming the file; the
// old file, if any, is then unchanged and no temporary file stays.
//
// A path that is a symbolic link is written at the link's end only when every link on the way
// and the file at the end belong to the user and no link lies in a folder that anyone may
// write to (a world-writable sticky folder such as /tmp); otherwise, and for a link to
// nothing, a folder, a pipe or a device, nothing is written and the text says why. A replaced
// file keeps its mode; a new journal or backup is 0600.
QString WriteFileAtomically(const QString& path, const QByteArray& content, FileKind kind,
                            FileCalls& calls = RealFileCalls());
// The same in a folder that must exist already (a file the operator named).
QString ReplaceFileAtomically(const QString& path, const QByteArray& content, FileKind kind,
                              FileCalls& calls = RealFileCalls());

// Creates path with content only if no file of that name exists, never replacing one: of two
// processes that race for one name, one gets it and the other gets Exists.
struct FileCreation {
    enum class Outcome { Created, Exists, Failed };
    Outcome outcome = Outcome::Failed;
    QString error;  // Failed: what went wrong, naming the file
};
FileCreation CreateFileExclusively(const QString& path, const QByteArray& content, FileKind kind,
                                   FileCalls& calls = RealFileCalls());

// Removes what writes of ours left behind when their process was killed (hidden temporary files
// beside their target whose process has ended); returns how many were removed. Links and other
// users' files are left alone.
int RemoveStaleTemporaries(const QString& folder, FileCalls& calls = RealFileCalls());

struct FileReading {
    // WrongSize: an image file of another length than one image (it is not one).
    enum class Outcome { Read, Missing, Failed, WrongSize };
    Outcome outcome = Outcome::Missing;
    QByteArray content;  // Read: the whole file
    QString error;       // Missing, Failed and WrongSize: what went wrong, naming the file
};

// Reads a plain file of the kind, opened without blocking: a pipe, a device, a folder, a file
// longer than the kind allows, an empty one (a settings file may be empty) or an image of the
// wrong size is refused with a reason naming the file.
FileReading ReadWholeFile(const QString& path, FileKind kind, FileCalls& calls = RealFileCalls());

}  // namespace q8
