# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix, libz-mingw-w64-dev).
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/Toolchain-i686-w64-mingw32.cmake \
#         -DKSQ_BUILD_TESTS=OFF -DKSQ_BUILD_BENCH=OFF
# The -posix compilers on purpose: GCC 12's win32 thread model has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KSQ_MINGW_TRIPLET i686-w64-mingw32)

set(CMAKE_C_COMPILER ${KSQ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KSQ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KSQ_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw sysroot only; programs (python, cmake) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KSQ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib's static archive, never the import library of zlib1.dll that sits beside it.
set(ZLIB_USE_STATIC_LIBS ON)
