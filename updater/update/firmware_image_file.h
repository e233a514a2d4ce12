// A firmware image by the name an update carries: "DEFAULT" for the image built into the
// program, otherwise a file's path, read whole and without blocking (a pipe or a device put
// where the file belongs must not hold the program), with its signature file beside it.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

#include "core/file_calls.h"
#include "update/signature_check.h"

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
    SignatureFile signature;          // the file beside it (none for the built-in image)
};

bool IsBuiltInImage(const QString& name);
FirmwareImageFile ReadFirmwareImage(const QString& name, FileCalls& files = RealFileCalls());
// True for the bytes of the image built into the program (by its compiled-in SHA-256), under
// whatever name they were read.
bool MatchesBuiltInImage(std::span<const std::uint8_t> bytes);
// "the built-in image" or "the image <path>", to begin a sentence about it.
QString ImageSubject(const QString& name);

}  // namespace q8
