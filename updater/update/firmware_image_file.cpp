#include "update/firmware_image_file.h"

#include "core/durable_file.h"
#include "update/built_in_image.h"

namespace q8 {

bool IsBuiltInImage(const QString& name) {
    return name.isEmpty() || name == QLatin1String("DEFAULT");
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
    image.error = reading.error;
    return image;
}

QString ImageSubject(const QString& name) {
    return IsBuiltInImage(name) ? QStringLiteral("the built-in image")
                                : QStringLiteral("the image ") + name;
}

}  // namespace q8
