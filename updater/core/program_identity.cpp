/*
 * Turns the constants built into the program into an identity record and formats the window title
 * from it.
 */
#include "core/program_identity.h"

#include "build_info.h"

namespace q8 {

ProgramIdentity ThisProgram() {
    return ProgramIdentity{QString::fromUtf8(build_info::kFileDescription),
                           build_info::kVersionMajor, build_info::kVersionMinor,
                           build_info::kVersionRevision, QString::fromUtf8(build_info::kComments)};
}

// The minor number is padded, not cut: 5 gives "05" and 123 stays "123". The revision is not
// shown.
QString WindowTitle(const ProgramIdentity& identity) {
    return identity.fileDescription + QStringLiteral(" Version ") +
           QString::number(identity.major) + QLatin1Char('.') +
           QStringLiteral("%1").arg(identity.minor, 2, 10, QLatin1Char('0')) +
           QStringLiteral(" for Device Type = ") + identity.comments;
}

}  // namespace q8
