# cmake -DHELP_DIR=<folder> -P check-offline-html.cmake
#
# The help must work without a network and without a browser's trust: every
# page and style sheet in HELP_DIR may refer only to files beside it. Fails
# on an address with a scheme (https:, http:, ftp:, data:, javascript:, ...),
# on one that starts with "//", on scripts, and on a local link or picture
# whose file is missing.
if(NOT HELP_DIR OR NOT IS_DIRECTORY "${HELP_DIR}")
    message(FATAL_ERROR "HELP_DIR='${HELP_DIR}' is not a folder")
endif()

file(GLOB_RECURSE pages LIST_DIRECTORIES false "${HELP_DIR}/*.html" "${HELP_DIR}/*.css")
if(NOT pages)
    message(FATAL_ERROR "no .html or .css file in ${HELP_DIR}")
endif()

set(faults "")
foreach(page IN LISTS pages)
    file(READ "${page}" text)
    file(RELATIVE_PATH name "${HELP_DIR}" "${page}")
    get_filename_component(dir "${page}" DIRECTORY)

    string(TOLOWER "${text}" lower)
    foreach(pattern "<script" "@import" "<iframe" "<object" "<embed" "<base")
        string(FIND "${lower}" "${pattern}" at)
        if(at GREATER -1)
            list(APPEND faults "${name}: contains ${pattern}")
        endif()
    endforeach()

    # Every address: href="...", src="...", url(...).
    string(REGEX MATCHALL "(href|src|srcset|action|poster)[ \t]*=[ \t]*\"[^\"]*\"" attrs "${text}")
    string(REGEX MATCHALL "url\\([^)]*\\)" urls "${text}")
    foreach(item IN LISTS attrs urls)
        if(item MATCHES "^url")
            string(REGEX MATCH "^url\\([ \t'\"]*([^'\")]*)" _ "${item}")
        else()
            string(REGEX MATCH "\"([^\"]*)\"$" _ "${item}")
        endif()
        string(STRIP "${CMAKE_MATCH_1}" target)
        if(target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:" OR target MATCHES "^//")
            list(APPEND faults "${name}: external address '${target}'")
        elseif(target MATCHES "^#" OR target STREQUAL "")
            # a place in the same page
        else()
            string(REGEX REPLACE "[?#].*$" "" file "${target}")
            if(NOT EXISTS "${dir}/${file}")
                list(APPEND faults "${name}: '${target}' names no file beside it")
            endif()
        endif()
    endforeach()

    # An address written out in the text would invite the reader to go online
    # for what the page should tell.
    string(REGEX MATCHALL "(https?|ftp)://[^ \t\r\n\"'<>()]*" written "${text}")
    foreach(address IN LISTS written)
        list(APPEND faults "${name}: external address '${address}'")
    endforeach()
endforeach()

list(REMOVE_DUPLICATES faults)
if(faults)
    list(JOIN faults "\n  " report)
    message(FATAL_ERROR "the help is not self-contained:\n  ${report}")
endif()
list(LENGTH pages count)
message(STATUS "${count} help files, all self-contained")
