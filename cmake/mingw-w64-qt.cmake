# The toolchain that cmake/build-qt-win.sh builds Qt with: the same MinGW-w64
# compilers as cmake/mingw-w64.cmake (posix thread model), without the
# program's own definitions and without Wine, which Qt's build never needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVOLIN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVOLIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVOLIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVOLIN_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVOLIN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
