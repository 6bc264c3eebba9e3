#!/usr/bin/env bash
# Runs every benchmark script bench/bench_*.sh in turn and prints its output.
# Arguments are passed to each script (e.g. the path of tarvolin-cli).
# Exit status 1 when any benchmark failed; the others still run.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
status=0
shopt -s nullglob
for script in "$here"/bench_*.sh; do
    name="$(basename "$script" .sh)"
    echo "=== $name"
    if ! bash "$script" "$@"; then
        echo "=== $name FAILED"
        status=1
    fi
    echo
done
exit "$status"
