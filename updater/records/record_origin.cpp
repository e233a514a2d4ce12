/*
 * Stamps a record with the machine's host name, the effective user and the program's version,
 * overwriting whatever those three members held.
 */
#include "records/record_origin.h"

#include <pwd.h>
#include <unistd.h>

#include <QSysInfo>
#include <vector>

#include "core/program_identity.h"

namespace q8 {

namespace {

QString UserName() {
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    // A uid without a passwd entry, or a failed lookup, is recorded as its number, such as "1000".
    return QString::number(uid);
}

}  // namespace

void FillOrigin(UpdateRecord& record) {
    record.host = QSysInfo::machineHostName();
    record.user = UserName();
    const ProgramIdentity program = ThisProgram();
    record.toolkitVersion =
        QStringLiteral("%1.%2.%3").arg(program.major).arg(program.minor).arg(program.revision);
}

}  // namespace q8
