# Writes OUTPUT, the C++ source of the build's version and git revision, and leaves it as it is
# when they have not changed. GIVEN, when not empty, is the revision; else git's short revision
# of SOURCE_DIR's HEAD, or none when SOURCE_DIR is no git checkout (or git is missing).
set(revision "${GIVEN}")
if(revision STREQUAL "" AND GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short HEAD
                    OUTPUT_VARIABLE revision
                    RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(revision "")
    endif()
endif()
file(CONFIGURE OUTPUT ${OUTPUT} @ONLY CONTENT
[[// Generated at build time by write_build_revision.cmake.
#include "build_version.h"

namespace q8::build_version {

const char* ProjectVersion() {
    return "@VERSION@";
}

const char* GitRevision() {
    return "@revision@";
}

}  // namespace q8::build_version
]])
