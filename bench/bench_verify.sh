#!/usr/bin/env bash
# Reading back: one pass of pseudorandom data by tarvolin-cli over a 256 MiB
# file with --verify=last (the pass is read back from the disk, past the
# cache, and compared) against the same pass without it, and the time the
# read back adds against dd reading the file with direct I/O. Runs are
# interleaved; medians count.
#
#   bench/bench_verify.sh [TARVOLIN_CLI]
#
# TARVOLIN_CLI   defaults to build/cli/tarvolin-cli (nothing is built here)
# Environment: BENCH_DIR (default /var/tmp), BENCH_SIZE_MIB (default 256),
#   BENCH_RUNS, BENCH_RESULTS (bench/lib.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
size_mib="${BENCH_SIZE_MIB:-256}"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

[[ -x "$cli" ]] || { echo "bench_verify: tarvolin-cli not found at $cli (build it first: make build)" >&2; exit 1; }
need dd
big_file_workspace verify "$size_mib"

echo "one ${size_mib} MiB file on $(stat -f -c %T "$bench_dir") ($bench_dir), median of $runs interleaved runs"
interleave keep_big \
    verified "$cli shred --method random --keep --quiet --verify=last $file" \
    plain "$cli shred --method random --keep --quiet $file" \
    ddread "dd if=$file of=/dev/null bs=8M iflag=direct status=none"
record "big file: tarvolin --verify=last / without" "${MEDIAN[verified]}" "${MEDIAN[plain]}" s 1.6
# What the read back adds, against the disk's own reading speed: where a pass
# writes as fast as the disk reads, reading it back must about double it.
record "big file: time --verify=last adds / dd iflag=direct read" \
    "$(awk -v a="${MEDIAN[verified]}" -v b="${MEDIAN[plain]}" 'BEGIN { printf "%.3f", a - b }')" "${MEDIAN[ddread]}" s 1.2
