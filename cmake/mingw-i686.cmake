# Cross compilation for 32-bit Windows with the win32-threads variant of mingw-w64: its runtime
# needs no winpthreads library (which imports functions Windows XP lacks). The core uses its own
# thread and mutex wrappers (platform/Sync.h) instead of std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZLIB_ROOT /usr/i686-w64-mingw32)
set(ZLIB_LIBRARY /usr/i686-w64-mingw32/lib/libz.a)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
