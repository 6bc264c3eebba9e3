# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTARVOLIN_WITH_QT=OFF
# The programs link libgcc, libstdc++ and winpthread statically, so the .exe
# files run on Windows or under Wine with no DLL beside them; ctest starts
# every test through Wine.
# The compilers and the search root, shared with the toolchain Qt is built
# with (cmake/build-qt-win.sh).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-qt.cmake)
# A Qt built for MinGW-w64 (make qt-win, given as CMAKE_PREFIX_PATH) lies
# outside that root; its tools (moc, rcc, uic) are the host's (QT_HOST_PATH).
if(CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wide-character API only; nothing of <windows.h> that we do not use.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# No interprocedural register allocation in our code either (why: in
# mingw-w64-qt.cmake); given here too, so a build folder configured before
# the flag came gets it on its next configure.
add_compile_options(-fno-ipa-ra)

find_program(TARVOLIN_WINE NAMES wine wine64)
if(TARVOLIN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVOLIN_WINE})
endif()
