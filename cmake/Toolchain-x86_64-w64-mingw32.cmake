# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev).
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/Toolchain-x86_64-w64-mingw32.cmake \
#         -DKSQ_BUILD_TESTS=OFF -DKSQ_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KSQ_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchainCommon.cmake)
