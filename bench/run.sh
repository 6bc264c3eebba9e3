#!/usr/bin/env bash
# Runs every benchmark script bench/bench_*.sh in turn and prints its output;
# each appends its ratios to bench/results.csv.
# Arguments are passed to each script (e.g. the path of tarvolin-cli).
# Exit status 1 when any benchmark failed; the others still run.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
status=0
# The machine the figures come from; results.csv lines carry the host name.
echo "machine: $(nproc) cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), $(awk '/MemTotal/ { printf "%.1f GiB RAM", $2 / 1048576 }' /proc/meminfo), kernel $(uname -r)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine makes the figures noisy)"
echo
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
