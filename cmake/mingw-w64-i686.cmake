# Cross-builds the library for 32-bit Windows with Debian's g++-mingw-w64-i686:
#   cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#   cmake --build build-mingw
# gives build-mingw/vesk.dll and its import library build-mingw/vesk.dll.a. The posix-thread flavour
# of the compilers is used so that the tests get std::thread; the project links every compiler
# runtime statically, so the DLL needs only the system's own DLLs either way.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VESK_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VESK_MINGW_PREFIX}-gcc-posix ${VESK_MINGW_PREFIX}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VESK_MINGW_PREFIX}-g++-posix ${VESK_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VESK_MINGW_PREFIX}-windres)
find_program(CMAKE_OBJDUMP NAMES ${VESK_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VESK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
