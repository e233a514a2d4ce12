# Warnings, sanitizers and symbol visibility for the project's own targets.

option(Q8_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Our own code builds with warnings as errors; third-party headers come in as system includes.
# -DQ8_WERROR=OFF keeps the warnings but lets them pass: a distribution's build (debian/rules)
# turns it off, since its flags and a newer compiler may warn where ours do not.
option(Q8_WERROR "Treat warnings in the project's own code as errors" ON)
function(q8_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
    if(Q8_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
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

# q8_shared_precompiled_headers(holder LIBS x y HEADERS <a> <b>): precompiles HEADERS once, with
# the compile settings that LIBS bring, for every target that then calls
# q8_reuse_precompiled_headers(target holder) instead of parsing those headers again. The users'
# settings must match the holder's (the same Qt modules, since Qt's headers depend on them); a
# mismatch fails the build (-Winvalid-pch), it never passes silently. The holder is a program of
# its own: a library would compile position-independent code for shared use (-fPIC), and a
# precompiled header made that way does not serve programs (-fPIE).
function(q8_shared_precompiled_headers holder)
    cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
    if(NOT Q8_PRECOMPILE_HEADERS OR TARGET ${holder})
        return()
    endif()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${holder}.cpp)
    file(CONFIGURE OUTPUT ${source}
         CONTENT "// Holds the precompiled headers that other programs reuse.\nint main() { return 0; }\n")
    add_executable(${holder} EXCLUDE_FROM_ALL ${source})
    target_link_libraries(${holder} PRIVATE ${ARG_LIBS})
    q8_warnings(${holder})
    target_precompile_headers(${holder} PRIVATE ${ARG_HEADERS})
endfunction()

function(q8_reuse_precompiled_headers target holder)
    if(Q8_PRECOMPILE_HEADERS AND TARGET ${holder})
        target_precompile_headers(${target} REUSE_FROM ${holder})
    endif()
endfunction()

# UNITY_BUILD for a target of many small sources: the sources compile in batches, each batch as
# one file, so that the headers they share are parsed once per batch rather than once per file.
# Two batches by default, so that both cores of a small machine share the target. A name defined
# in two files' anonymous namespaces clashes in a batch: give each file's its own name. Off with
# -DQ8_UNITY_BUILD=OFF, e.g. to check that every file compiles on its own.
option(Q8_UNITY_BUILD "Compile the larger targets' sources in batches" ON)
function(q8_unity_build target)
    if(NOT Q8_UNITY_BUILD)
        return()
    endif()
    cmake_parse_arguments(ARG "" "BATCHES" "" ${ARGN})
    if(NOT ARG_BATCHES)
        set(ARG_BATCHES 2)
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    math(EXPR size "(${count} + ${ARG_BATCHES} - 1) / ${ARG_BATCHES}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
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
