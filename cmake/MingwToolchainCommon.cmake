# What both mingw-w64 toolchain files set, once they have named CMAKE_SYSTEM_PROCESSOR and KSQ_MINGW_TRIPLET.
# The -posix compilers on purpose: GCC 12's win32 thread model has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)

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
