# Q8_FUZZ: a build of the libFuzzer targets in fuzz/ (clang only, in a build folder of its own).
# Every target is instrumented for coverage, AddressSanitizer and UndefinedBehaviorSanitizer.

option(Q8_FUZZ "Build the libFuzzer targets (clang, a build folder of its own)" OFF)
# The corpus replays are regression tests of their own; the test command builds and runs them in
# its sanitizer build only, where a replayed input shows its fault the most plainly.
option(Q8_FUZZ_REPLAYS "Build the fuzz targets' corpus replays as tests (when Q8_FUZZ is off)" ON)

if(Q8_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "Q8_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
    endif()
    set(Q8_SANITIZE ON CACHE BOOL "Build with AddressSanitizer and UndefinedBehaviorSanitizer" FORCE)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
