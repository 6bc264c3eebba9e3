# The check of cmake/SystemHeaders.cmake, run over small source trees made
# here. Each case is a file of some layer, the include line it holds (on its
# second line), whether the check refuses it, and a file the tree also holds.
#   cmake -DSOURCE_DIR=<source folder> -DWORK=<scratch folder> -P SystemHeadersTest.cmake
set(cases
    "engine/Shred.cpp|#include <unistd.h>|refused"
    "session/Queue.h|#  include <sys/stat.h>|refused"
    "cli/Main.cpp|#include <fcntl.h>|refused"
    "app/Window.cpp|#include <linux/fs.h>|refused"
    "app/tools/render.cpp|#include <spawn.h>|refused"
    "ui/Form.cpp|#include <Windows.h>|refused"
    "support/KVBGeneral.cpp|#include <winioctl.h>|refused"
    "support/Seams.h|#include <shellapi.h>|refused"
    "support/platform/Platform.cpp|#include <dirent.h>|refused"
    "engine/Volume.cpp|#include \"support/platform/posix/PosixJournal.h\"|refused"
    "support/platform/Platform.cpp|#include \"win32/Win32Handles.h\"|refused"
    "engine/Shred.cpp|#include \"windows.h\"|refused"
    "support/platform/posix/PosixPlatform.cpp|#include <unistd.h>|allowed"
    "support/platform/posix/PosixJournal.cpp|#include <linux/magic.h>|allowed"
    "support/platform/win32/Win32Platform.cpp|#include <windows.h>|allowed"
    "engine/Shred.cpp|#include <cstdio>|allowed"
    "engine/Shred.cpp|#include <filesystem>|allowed"
    "engine/Shred.cpp|#include \"support/platform/Platform.h\"|allowed"
    "engine/Shred.cpp|// #include <unistd.h>|allowed"
    "engine/Run.cpp|#include \"process.h\"|allowed|engine/process.h"
    "tests/unit/ShredTests.cpp|#include <unistd.h>|allowed"
)

set(failures)
set(number 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 file)
    list(GET fields 1 include)
    list(GET fields 2 expected)
    math(EXPR number "${number} + 1")
    set(root ${WORK}/case${number})
    file(REMOVE_RECURSE ${root})
    file(WRITE ${root}/${file} "// case ${number}\n${include}\nint x = 0;\n")
    list(LENGTH fields count)
    if(count GREATER 3)
        list(GET fields 3 also)
        file(WRITE ${root}/${also} "#pragma once\n")
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DSTAMP=${root}/checked -P ${SOURCE_DIR}/cmake/SystemHeaders.cmake
        RESULT_VARIABLE status ERROR_VARIABLE message OUTPUT_QUIET)
    string(REGEX REPLACE "[ \n]+" " " message "${message}")
    if(expected STREQUAL "refused")
        if(status EQUAL 0 OR EXISTS ${root}/checked)
            list(APPEND failures "${file}: '${include}' was let through")
        elseif(NOT message MATCHES "${file}:2: ")
            list(APPEND failures "${file}: '${include}' was refused without naming ${file}:2: ${message}")
        endif()
    elseif(NOT status EQUAL 0 OR NOT EXISTS ${root}/checked)
        list(APPEND failures "${file}: '${include}' was refused: ${message}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})

if(failures)
    string(JOIN "\n  " listed ${failures})
    message(FATAL_ERROR "The system header check went wrong:\n  ${listed}")
endif()
list(LENGTH cases count)
message(STATUS "${count} cases as expected")
