#!/bin/bash
# Prints 1 when LeakSanitizer works on this machine, else 0 (and why, on
# stderr). LeakSanitizer stops the process under ptrace to scan its memory;
# some sandboxes forbid that, and every sanitized program would then end in
# "LeakSanitizer has encountered a fatal error". The probe leaks on purpose
# and must be caught doing so.
# Usage: cmake/lsan-works.sh [C++ compiler, default c++]
compiler=${1:-c++}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/probe.cpp" <<'CPP'
#include <cstdlib>
void* volatile kept;
int main()
{
    kept = std::malloc(32);
    kept = nullptr;
    return 0;
}
CPP
if ! "$compiler" -fsanitize=address -g -o "$dir/probe" "$dir/probe.cpp" 2>"$dir/log"; then
    echo "leak detection off: cannot build a sanitized probe with $compiler" >&2
    echo 0
    exit 0
fi
ASAN_OPTIONS=detect_leaks=1 "$dir/probe" >/dev/null 2>"$dir/log"
if grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$dir/log"; then
    echo 1
else
    echo "leak detection off: LeakSanitizer does not work here ($(grep -m1 -i leaksanitizer "$dir/log"))" >&2
    echo 0
fi
