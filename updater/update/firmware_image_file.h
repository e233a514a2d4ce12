// A firmware image by the name an update carries: "DEFAULT" for the image built into the
// program, otherwise a file's path, read whole and without blocking (a pipe or a device put
// where the file belongs must not hold the program).
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "core/file_calls.h"

namespace q8 {

struct FirmwareImageFile {
    enum class Outcome {
        Read,
        Missing,     // no such file
        Unreadable,  // not a plain file, a read error
        WrongSize,   // read, but not one image long
    };
    Outcome outcome = Outcome::Unreadable;
    std::vector<std::uint8_t> bytes;  // Read: the whole image
    QString error;                    // otherwise: what is wrong, naming the file
};

bool IsBuiltInImage(const QString& name);
FirmwareImageFile ReadFirmwareImage(const QString& name, FileCalls& files = RealFileCalls());
// "the built-in image" or "the image <path>", to begin a sentence about it.
QString ImageSubject(const QString& name);

}  // namespace q8
