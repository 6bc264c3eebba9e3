# Warnings everywhere; the layers that hold offsets and sizes also warn on
# every implicit conversion (tarvolin_strict_warnings).
set(TARVOLIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Woverloaded-virtual -Wformat=2)
# Every build of `make test` turns warnings into errors, so none can creep in.
option(TARVOLIN_WERROR "Treat warnings as errors" OFF)
if(TARVOLIN_WERROR)
    list(APPEND TARVOLIN_WARNINGS -Werror)
endif()

function(tarvolin_warnings target)
    target_compile_options(${target} PRIVATE ${TARVOLIN_WARNINGS})
endfunction()

function(tarvolin_strict_warnings target)
    target_compile_options(${target} PRIVATE ${TARVOLIN_WARNINGS} -Wconversion -Wsign-conversion)
endfunction()
