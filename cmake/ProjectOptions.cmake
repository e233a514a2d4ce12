# Warnings, sanitizers and symbol visibility for the project's own targets.

option(Q8_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Our own code builds with warnings as errors; third-party headers come in as system includes.
function(q8_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion -Werror)
endfunction()

if(Q8_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Precompiled Qt headers for the targets with many small Qt sources: parsing Qt's headers costs
# more than compiling most of those files. Off with -DQ8_PRECOMPILE_HEADERS=OFF, e.g. to check
# that every file includes what it uses.
option(Q8_PRECOMPILE_HEADERS "Precompile the Qt headers of the larger Qt targets" ON)
function(q8_precompile_qt_headers target)
    if(NOT Q8_PRECOMPILE_HEADERS)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE
        <algorithm> <array> <cstdint> <functional> <optional> <string> <vector>
        <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QObject>
        <QString> <QStringList> ${ARGN})
endfunction()

# lld links the many test programs in a fraction of the time of the default linker, most of all
# in the sanitizer build. Off with -DQ8_USE_LLD=OFF; without lld the default linker is used.
option(Q8_USE_LLD "Link with lld (Debian: lld) when the compiler can use it" ON)
if(Q8_USE_LLD AND NOT WIN32)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld Q8_HAVE_LLD)
    if(Q8_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()
