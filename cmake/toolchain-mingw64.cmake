# Cross build for 64-bit Windows with Debian's mingw-w64. The -posix compilers carry a C++
# standard library whose threads and mutexes work (the -win32 ones lack std::thread).
#   cmake -S cmake/windows -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(Q8_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${Q8_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${Q8_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${Q8_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${Q8_MINGW_TRIPLE}-objdump)

# Libraries and headers come from the mingw-w64 sysroot only; programs (python, objdump) from
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${Q8_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
