# Only the platform backends (support/platform/posix, support/platform/win32)
# may include the operating system's own headers: <unistd.h>, <fcntl.h>,
# <sys/...>, <linux/...>, <windows.h> and the like. Everything above them
# (engine/, session/, cli/, ui/, app/ and the rest of support/) reaches the
# system through support/platform/Platform.h, and includes no backend's
# header either.
#
# Included from the top-level CMakeLists.txt, this file makes the target
# tarvolin_system_header_check: it reads the #include lines of those sources
# whenever one of them changed, and fails the build naming each offending
# line. Run as a script (cmake -P) it is that check.

# The sources above the backends, relative to root.
function(tarvolin_sources_above_platform out root)
    set(patterns)
    foreach(dir engine session cli ui app support)
        foreach(ext h hpp cpp cc cxx inl ipp)
            list(APPEND patterns ${root}/${dir}/*.${ext})
        endforeach()
    endforeach()
    file(GLOB_RECURSE sources RELATIVE ${root} ${ARGN} ${patterns})
    list(FILTER sources EXCLUDE REGEX "^support/platform/(posix|win32)/")
    list(SORT sources)
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# System headers, by the name an #include gives them (compared in lower case,
# as Windows spells them either way). The standard C and C++ headers are not
# among them.
set(TARVOLIN_SYSTEM_HEADER_DIRS "^(sys|linux|asm|asm-generic|bits|gnu|arpa|net|netinet|libmount|blkid|libudev|selinux|attr|scsi|mtd)/")
set(TARVOLIN_POSIX_HEADERS "^(unistd|fcntl|dirent|poll|spawn|pwd|grp|termios|dlfcn|pthread|mntent|utime|utmp|utmpx|syslog|sched|semaphore|aio|glob|fnmatch|ftw|fts|wordexp|libgen|netdb|strings|err|error|paths|pty|sysexits|ucontext|execinfo|mqueue|shadow|malloc|alloca|endian|byteswap|features|link|ifaddrs|resolv|libmount|blkid|libudev)\\.h$")
set(TARVOLIN_WINDOWS_HEADERS "^(win[a-z0-9_]*|ws2[a-z0-9_]*|[a-z0-9]+api|shlobj|shlobj_core|shobjidl|objbase|ole2|oleauto|aclapi|accctrl|sddl|lm|lmcons|lmaccess|tlhelp32|psapi|io|direct|process|conio|dbt|setupapi|cfgmgr32|devguid|ntdef|ntstatus|ntddk|ntifs|ntsecapi|bcrypt|ncrypt|userenv|knownfolders|commctrl|commdlg|tchar|share|crtdbg|versionhelpers|wtypes|basetsd|rpc|iphlpapi|virtdisk|dokan)\\.h$")
# A backend's own header: only its backend includes it.
set(TARVOLIN_BACKEND_HEADERS "(^|/)(posix|win32)/")

# Fails with a message naming every include of a system or backend header in
# files (relative to root).
function(tarvolin_check_system_headers root)
    set(offences)
    foreach(file ${ARGN})
        file(STRINGS ${root}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
                continue()
            endif()
            set(quote "${CMAKE_MATCH_1}")
            set(header "${CMAKE_MATCH_2}")
            string(TOLOWER "${header}" name)
            if(name MATCHES "${TARVOLIN_BACKEND_HEADERS}")
                set(why "a header of a platform backend")
            elseif(name MATCHES "${TARVOLIN_SYSTEM_HEADER_DIRS}" OR name MATCHES "${TARVOLIN_POSIX_HEADERS}"
                   OR name MATCHES "${TARVOLIN_WINDOWS_HEADERS}")
                # A quoted name may be one of ours that happens to be spelt
                # like a system header.
                get_filename_component(dir ${root}/${file} DIRECTORY)
                if(quote STREQUAL "\"" AND (EXISTS ${dir}/${header} OR EXISTS ${root}/${header}
                                            OR EXISTS ${root}/support/${header}))
                    continue()
                endif()
                set(why "an operating-system header")
            else()
                continue()
            endif()
            # The line number, read again only for a file that offends.
            file(READ ${root}/${file} text)
            string(FIND "${text}" "${line}" at)
            string(SUBSTRING "${text}" 0 ${at} before)
            string(REGEX MATCHALL "\n" breaks "${before}")
            list(LENGTH breaks number)
            math(EXPR number "${number} + 1")
            string(STRIP "${line}" line)
            list(APPEND offences "  ${file}:${number}: ${line}  (${why})\n")
        endforeach()
    endforeach()
    if(offences)
        string(JOIN "" listed ${offences})
        message(FATAL_ERROR
            "System headers above the platform layer:\n${listed}"
            "Only support/platform/posix/ and support/platform/win32/ may include the system's own headers. "
            "Reach the system through the interface of support/platform/Platform.h (add a call there, with a "
            "POSIX and a Win32 form, where one is missing).")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    # cmake -DROOT=<source folder> -DSTAMP=<file> -P SystemHeaders.cmake
    tarvolin_sources_above_platform(sources ${ROOT})
    tarvolin_check_system_headers(${ROOT} ${sources})
    file(TOUCH ${STAMP})
    return()
endif()

# The check as a build step: it runs again when one of the sources (or this
# file) changed, and a source added or removed makes the build look again.
tarvolin_sources_above_platform(TARVOLIN_SOURCES_ABOVE_PLATFORM ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS)
list(TRANSFORM TARVOLIN_SOURCES_ABOVE_PLATFORM PREPEND ${PROJECT_SOURCE_DIR}/)
set(TARVOLIN_SYSTEM_HEADER_STAMP ${PROJECT_BINARY_DIR}/system-headers.checked)
add_custom_command(
    OUTPUT ${TARVOLIN_SYSTEM_HEADER_STAMP}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${TARVOLIN_SYSTEM_HEADER_STAMP}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${TARVOLIN_SOURCES_ABOVE_PLATFORM} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Checking that only the platform backends include system headers"
    VERBATIM)
add_custom_target(tarvolin_system_header_check ALL DEPENDS ${TARVOLIN_SYSTEM_HEADER_STAMP})
