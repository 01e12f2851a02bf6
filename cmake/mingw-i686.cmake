# Cross build of the 32-bit Windows DLL with the distribution's MinGW-w64
# compiler (the POSIX thread model, for std::mutex). Tests run under Wine.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#     -DTQE_WINDOWS_DEPS="$(scripts/windows-deps.sh)"
#
# TQE_WINDOWS_DEPS is the prefix of the static Windows builds of libjpeg-turbo,
# libpng, OpenJPEG and jsoncpp that scripts/windows-deps.sh makes; the same
# file is the toolchain of those builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TQE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TQE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TQE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TQE_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TQE_MINGW_TRIPLE})
if(TQE_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TQE_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Floating point in SSE2 registers, not on the x87 stack, so that double
# arithmetic rounds to double at every step as on x86-64 and the quality score
# comes out the same. A caller of the DLL may keep the stack only 4-byte
# aligned: functions that spill SSE2 registers realign it.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

# The DLL and the programs carry the compiler's runtime (libgcc, libstdc++,
# winpthreads) inside, so they need no DLL besides the system's.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine.
find_program(TQE_WINE wine)
if(TQE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TQE_WINE})
endif()
