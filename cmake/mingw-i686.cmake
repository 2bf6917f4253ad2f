# 32-bit Windows cross build with MinGW-w64; static runtime so the binaries need no MinGW DLLs.
#
# The win32 thread model: the posix model links winpthread, which imports GetTickCount64 and so
# keeps the programs from starting on Windows XP. GoogleTest builds on it with a small shim
# (cmake/gtest-win32-threads.h).
#
# SSE2 arithmetic: x87 code keeps intermediates in 80-bit registers and so compares and rounds
# differently from the native build (a sum held in a register against a stored double). Every
# machine that runs the supported spreadsheet versions has SSE2.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run")
