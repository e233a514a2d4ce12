/*
 * Turns an image name into bytes in memory plus an outcome the image gate can act on.
 * ReadFirmwareImage copies the compiled-in image for a built-in name and otherwise reads the file
 * whole, then the signature file beside it. MatchesBuiltInImage recognises the built-in image by
 * its content instead, so a copy of it read from a path matches too.
 */
#include "update/firmware_image_file.h"

#include <QCryptographicHash>
#include <algorithm>

#include "core/durable_file.h"
#include "update/built_in_image.h"

namespace q8 {

// An empty name means the built-in image. The comparison is case-sensitive, so "default" is taken
// as a file path.
bool IsBuiltInImage(const QString& name) {
    return name.isEmpty() || name == QLatin1String("DEFAULT");
}

namespace {

// A missing signature file is a normal answer (None) and carries no error; a failed read or a
// wrong size becomes Unreadable with the reason, so the two cases stay distinguishable.
SignatureFile ReadSignatureFile(const QString& imagePath, FileCalls& files) {
    SignatureFile signature;
    signature.path = SignaturePathOf(imagePath);
    const FileReading reading = ReadWholeFile(signature.path, FileKind::Signature, files);
    switch (reading.outcome) {
        case FileReading::Outcome::Missing:
            signature.state = SignatureFile::State::None;
            break;
        case FileReading::Outcome::Read:
            signature.state = SignatureFile::State::Read;
            signature.bytes = reading.content;
            break;
        case FileReading::Outcome::Failed:
        case FileReading::Outcome::WrongSize:
            signature.state = SignatureFile::State::Unreadable;
            signature.error = reading.error;
            break;
    }
    return signature;
}

}  // namespace

bool MatchesBuiltInImage(std::span<const std::uint8_t> bytes) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<qsizetype>(bytes.size())),
                                 QCryptographicHash::Sha256);
    // Passing both end iterators makes std::equal compare the lengths too, so arrays of different
    // length give false instead of a read past the end.
    return std::equal(std::begin(kBuiltInFirmwareImageSha256),
                      std::end(kBuiltInFirmwareImageSha256),
                      reinterpret_cast<const std::uint8_t*>(hash.constData()),
                      reinterpret_cast<const std::uint8_t*>(hash.constData()) + hash.size());
}

FirmwareImageFile ReadFirmwareImage(const QString& name, FileCalls& files) {
    FirmwareImageFile image;
    if (IsBuiltInImage(name)) {
        const auto builtIn = BuiltInFirmwareImage();
        image.bytes.assign(builtIn.begin(), builtIn.end());
        image.outcome = FirmwareImageFile::Outcome::Read;
        return image;
    }
    // Exactly one image's worth: the library sends 32768 bytes whatever it is given.
    const FileReading reading = ReadWholeFile(name, FileKind::Image, files);
    switch (reading.outcome) {
        case FileReading::Outcome::Read:
            image.outcome = FirmwareImageFile::Outcome::Read;
            image.bytes.assign(reading.content.begin(), reading.content.end());
            // Read only once the image itself was read; for the other outcomes and the built-in
            // image, signature keeps its defaults.
            image.signature = ReadSignatureFile(name, files);
            return image;
        case FileReading::Outcome::WrongSize:
            image.outcome = FirmwareImageFile::Outcome::WrongSize;
            break;
        case FileReading::Outcome::Missing:
            image.outcome = FirmwareImageFile::Outcome::Missing;
            break;
        case FileReading::Outcome::Failed:
            image.outcome = FirmwareImageFile::Outcome::Unreadable;
            break;
    }
    // The three failing outcomes meet here: bytes stays empty and error says why.
    image.error = reading.error;
    return image;
}

QString ImageSubject(const QString& name) {
    return IsBuiltInImage(name) ? QStringLiteral("the built-in image")
                                : QStringLiteral("the image ") + name;
}

}  // namespace q8
