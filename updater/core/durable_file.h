// Whole small files, read defensively and written so that a failure never leaves half a file:
// the settings file, a saved activity log and the update journals all go through here, and
// through one set of system calls (FileCalls) that a test can make fail.
#pragma once

#include <QByteArray>
#include <QString>

#include "core/file_calls.h"

namespace q8 {

// Writes content to path through a temporary file in the same folder (created with its
// parents when missing), fsync, rename and an fsync of the folder. A path that is a symbolic
// link is written at the link's target. Returns an empty text on success, otherwise what went
// wrong, naming the file; the old file, if any, is then unchanged and no temporary file stays.
QString WriteFileAtomically(const QString& path, const QByteArray& content,
                            FileCalls& calls = RealFileCalls());
// The same in a folder that must exist already (a file the operator named).
QString ReplaceFileAtomically(const QString& path, const QByteArray& content,
                              FileCalls& calls = RealFileCalls());

struct FileReading {
    enum class Outcome { Read, Missing, Failed };
    Outcome outcome = Outcome::Missing;
    QByteArray content;  // Read: the whole file
    QString error;       // Failed: what went wrong, naming the file
};

// Files the updater reads are small; a longer one is refused rather than read into memory.
inline constexpr qsizetype kLargestReadFile = 16 * 1024 * 1024;

FileReading ReadWholeFile(const QString& path, FileCalls& calls = RealFileCalls(),
                          qsizetype largest = kLargestReadFile);

}  // namespace q8
