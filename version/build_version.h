// The version of this build, for the programs' --version.
#pragma once

#include <string>
#include <string_view>

namespace q8::build_version {

// The project's version: "1.12".
const char* ProjectVersion();
// The git revision of the source the build was made from ("4a71367"); empty when the source
// was no git checkout.
const char* GitRevision();

// "q8ctl 1.12 (git 4a71367)"; without a revision "q8ctl 1.12".
std::string ProgramLine(std::string_view program);

}  // namespace q8::build_version
