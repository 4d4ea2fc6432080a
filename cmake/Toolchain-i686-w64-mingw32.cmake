# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix, libz-mingw-w64-dev).
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/Toolchain-i686-w64-mingw32.cmake \
#         -DKSQ_BUILD_TESTS=OFF -DKSQ_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KSQ_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchainCommon.cmake)
