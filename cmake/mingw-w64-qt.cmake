# The toolchain that cmake/build-qt-win.sh builds Qt with: the same MinGW-w64
# compilers as cmake/mingw-w64.cmake (posix thread model), without the
# program's own definitions and without Wine, which Qt's build never needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVOLIN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVOLIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVOLIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVOLIN_MINGW}-windres)

# No interprocedural register allocation (-fipa-ra, on from -O2). For MinGW-w64
# GCC treats an inline or template function emitted in many objects (a COMDAT)
# as the very copy it compiled: a caller keeps values in registers the ABI
# lets the callee clobber, because its own copy leaves them alone. The linker
# keeps one copy of such a function for the whole program, the first it
# meets, which may come from another object built with other options (our
# -O2 against Qt Core's -O3) and clobber them. So Qt's QRandomGenerator,
# behind every QSaveFile, crashed once the program also held a std::mt19937 of
# its own. Without -fipa-ra a caller assumes only what the ABI promises, and
# it must be off on both sides: in Qt and in the program.
set(CMAKE_C_FLAGS_INIT "-fno-ipa-ra")
set(CMAKE_CXX_FLAGS_INIT "-fno-ipa-ra")

set(CMAKE_FIND_ROOT_PATH /usr/${TARVOLIN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
