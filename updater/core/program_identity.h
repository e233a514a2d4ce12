// The program's own version information: file description, version numbers and comments.
#pragma once

#include <QString>

namespace q8 {

struct ProgramIdentity {
    QString fileDescription;
    int major = 0;
    int minor = 0;
    int revision = 0;
    QString comments;  // the device type this program's firmware is for
};

// The identity compiled into this program.
ProgramIdentity ThisProgram();

// "Q8 Firmware Updater Version 1.12 for Device Type = 4": the minor version has at least two
// digits.
QString WindowTitle(const ProgramIdentity& identity);

}  // namespace q8
