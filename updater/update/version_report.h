// What a program says it is (--version, the window's Help > Version Details): its version and
// the git revision it was built from, the built-in firmware image's version, and the device
// library files it loaded.
#pragma once

#include <QString>
#include <QStringList>

#include "core/device_libraries.h"

namespace q8 {

// The built-in image's version as its header gives it ("1.12"); "unknown" for an image
// without a header.
QString BuiltInFirmwareVersion();

// One line each:
//   q8ctl 1.12 (git 4a71367)
//   built-in firmware 1.12
//   Q8User: /usr/lib/x86_64-linux-gnu/libQ8User.so.1.12
//   Q8Factory: not loaded (Cannot load libQ8Factory.so: ...)
// A library never tried is "not loaded" alone.
QStringList VersionLines(const QString& program, const DeviceLibraries::Files& libraries);

// The lines of this program, its libraries opened from where it opens them for its calls (its
// own folder first, then the system's library path). Needs the application object.
QStringList ThisProgramVersionLines(const QString& program);

}  // namespace q8
