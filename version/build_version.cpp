#include "build_version.h"

namespace q8::build_version {

std::string ProgramLine(std::string_view program) {
    std::string line(program);
    line += ' ';
    line += ProjectVersion();
    if (const std::string_view revision = GitRevision(); !revision.empty()) {
        line += " (git ";
        line += revision;
        line += ')';
    }
    return line;
}

}  // namespace q8::build_version
