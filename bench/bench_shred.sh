#!/usr/bin/env bash
# One big file: a pass of pseudorandom data (and one of zeros) by
# tarvolin-cli over a 256 MiB file, against dd writing zeros synchronously
# (the limit under write-through), against coreutils shred -n1; and a
# 35-pass Gutmann shred of a 64 MiB file against srm (38 passes) and wipe
# (35 passes), as time per pass. Runs are interleaved; medians count.
#
#   bench/bench_shred.sh [TARVOLIN_CLI]
#
# TARVOLIN_CLI   defaults to build/cli/tarvolin-cli (nothing is built here)
# Environment: BENCH_DIR (default /var/tmp), BENCH_SIZE_MIB (default 256),
#   BENCH_GUTMANN_MIB (default 64), BENCH_SKIP ("gutmann" leaves that part
#   out), BENCH_RUNS, BENCH_RESULTS (bench/lib.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
size_mib="${BENCH_SIZE_MIB:-256}"
gutmann_mib="${BENCH_GUTMANN_MIB:-64}"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

[[ -x "$cli" ]] || { echo "bench_shred: tarvolin-cli not found at $cli (build it first: make build)" >&2; exit 1; }
need shred dd
big_file_workspace shred "$size_mib"

echo "one ${size_mib} MiB file on $(stat -f -c %T "$bench_dir") ($bench_dir), median of $runs interleaved runs"
interleave keep_big \
    random "$cli shred --method random --passes 1 --keep --quiet $file" \
    zeros "$cli shred --method zeros --passes 1 --keep --quiet $file" \
    dd "dd if=/dev/zero of=$file bs=1M count=$size_mib conv=notrunc oflag=dsync status=none" \
    shred "shred -n1 $file"
record "big file: tarvolin random / dd oflag=dsync" "${MEDIAN[random]}" "${MEDIAN[dd]}" s 1.0
record "big file: tarvolin random / shred -n1" "${MEDIAN[random]}" "${MEDIAN[shred]}" s 0.45
record "big file: tarvolin zeros / dd oflag=dsync" "${MEDIAN[zeros]}" "${MEDIAN[dd]}" s 1.0
record "big file: tarvolin zeros / shred -n1" "${MEDIAN[zeros]}" "${MEDIAN[shred]}" s 0.45
record "big file: tarvolin random / tarvolin zeros" "${MEDIAN[random]}" "${MEDIAN[zeros]}" s
rm -f "$file"

# Gutmann: srm and wipe delete what they shred, so every run gets a new
# file, and ours deletes it too.
if [[ " ${BENCH_SKIP:-} " == *" gutmann "* ]]; then
    echo "Gutmann comparison skipped (BENCH_SKIP)"
elif command -v srm >/dev/null && command -v wipe >/dev/null; then
    gfile="$work/gutmann.bin"
    fresh_gutmann() { rm -f "$gfile"; make_file "$gutmann_mib" "$gfile"; }
    echo "Gutmann over one ${gutmann_mib} MiB file, time per pass (35, 38 and 35 passes), median of $runs"
    interleave fresh_gutmann \
        ours "$cli shred --method gutmann --quiet $gfile" \
        srm "srm $gfile" \
        wipe "wipe -f -s $gfile"
    per_pass() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.4f", t / n }'; }
    record "Gutmann per pass: tarvolin / srm" "$(per_pass "${MEDIAN[ours]}" 35)" "$(per_pass "${MEDIAN[srm]}" 38)" s 0.8
    record "Gutmann per pass: tarvolin / wipe" "$(per_pass "${MEDIAN[ours]}" 35)" "$(per_pass "${MEDIAN[wipe]}" 35)" s 0.8
else
    echo "Gutmann comparison skipped: srm or wipe is missing (make bench installs them)"
fi
