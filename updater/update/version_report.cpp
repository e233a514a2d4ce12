/*
 * Builds the version lines from three sources: the program's build data, the header of the
 * built-in image and the load result of the device libraries. ThisProgramVersionLines loads the
 * libraries and passes the outcome on to VersionLines, which only formats it.
 */
#include "update/version_report.h"

#include "build_version.h"
#include "update/built_in_image.h"
#include "update/firmware_image_header.h"

namespace q8 {

namespace {

// A path means loaded and wins over any failure text; without either, the line says just "not
// loaded".
QString LibraryLine(const QString& name, const LibraryFile& file) {
    if (!file.path.isEmpty()) return name + QStringLiteral(": ") + file.path;
    if (file.failure.isEmpty()) return name + QStringLiteral(": not loaded");
    return name + QStringLiteral(": not loaded (") + file.failure + QLatin1Char(')');
}

}  // namespace

QString BuiltInFirmwareVersion() {
    const ImageHeaderReading reading = ReadImageHeader(BuiltInFirmwareImage());
    // An Unchecked header still names a version, so it counts here; other kinds give "unknown".
    const bool versioned = reading.kind == ImageHeaderReading::Kind::Checked ||
                           reading.kind == ImageHeaderReading::Kind::Unchecked;
    return versioned ? reading.header.version : QStringLiteral("unknown");
}

QStringList VersionLines(const QString& program, const DeviceLibraries::Files& libraries) {
    return {QString::fromStdString(build_version::ProgramLine(program.toStdString())),
            QStringLiteral("built-in firmware ") + BuiltInFirmwareVersion(),
            LibraryLine(QStringLiteral("Q8User"), libraries.user),
            LibraryLine(QStringLiteral("Q8Factory"), libraries.factory)};
}

QStringList ThisProgramVersionLines(const QString& program) {
    DeviceLibraries libraries(DeviceLibraries::NextToProgram());
    return VersionLines(program, libraries.Load());
}

}  // namespace q8
