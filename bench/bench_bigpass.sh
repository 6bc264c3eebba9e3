#!/usr/bin/env bash
# One big pass at the disk's limit: a pass of pseudorandom data by
# tarvolin-cli with its default settings over a 512 MiB file, against dd
# writing zeros with direct I/O in 8 MiB requests (what the disk can take),
# and against tarvolin-cli --buffer-size 8M; with the peak memory of the
# default run. Runs are interleaved; medians count.
#
#   bench/bench_bigpass.sh [TARVOLIN_CLI]
#
# TARVOLIN_CLI   defaults to build/cli/tarvolin-cli (nothing is built here)
# Environment: BENCH_DIR (default /var/tmp), BENCH_SIZE_MIB (default 512),
#   BENCH_RUNS, BENCH_RESULTS (bench/lib.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
size_mib="${BENCH_SIZE_MIB:-512}"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

[[ -x "$cli" ]] || { echo "bench_bigpass: tarvolin-cli not found at $cli (build it first: make build)" >&2; exit 1; }
need dd
big_file_workspace bigpass "$size_mib"

echo "one ${size_mib} MiB file on $(stat -f -c %T "$bench_dir") ($bench_dir), median of $runs interleaved runs"
interleave keep_big \
    default "$cli shred --method random --keep --quiet $file" \
    buf8m "$cli shred --method random --keep --quiet --buffer-size 8M $file" \
    dd "dd if=/dev/zero of=$file bs=8M count=$((size_mib / 8)) conv=notrunc oflag=direct status=none"
record "big pass: tarvolin default / dd oflag=direct bs=8M" "${MEDIAN[default]}" "${MEDIAN[dd]}" s 1.05
record "big pass: tarvolin --buffer-size 8M / dd oflag=direct bs=8M" "${MEDIAN[buf8m]}" "${MEDIAN[dd]}" s

if [[ -x /usr/bin/time ]]; then
    if mib="$(peak_mib "$cli" shred --method random --keep --quiet "$file")"; then
        record "big pass: peak memory of the default run (MiB) / 8 MiB" "$mib" 8 MiB 1.0
    fi
else
    echo "peak memory not measured: /usr/bin/time is missing (Debian package 'time')"
fi
