#!/usr/bin/env bash
# Peak resident memory (max RSS, from /usr/bin/time) of tarvolin-cli shred on
# a 1 GiB file and on a folder of 100,000 empty files, beside srm -r -l -l on
# the same folder; the ratios are against the limits we hold ourselves to.
#
#   bench/bench_memory.sh [TARVOLIN_CLI]
#
# Environment: BENCH_DIR (default /var/tmp), BENCH_ENTRIES (default 100000),
#   BENCH_RESULTS (bench/lib.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
entries="${BENCH_ENTRIES:-100000}"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

[[ -x "$cli" ]] || { echo "bench_memory: tarvolin-cli not found at $cli (build it first: make build)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "skipped: /usr/bin/time is missing (Debian package 'time')"; exit 0; }
bench_dir="$(bench_folder)"
work="$(mktemp -d "$bench_dir/memory.XXXXXX")"
trap 'rm -rf -- "$work"' EXIT

file="$work/big.bin"
fallocate -l 1G "$file" 2>/dev/null || dd if=/dev/zero of="$file" bs=1M count=1024 status=none
ours_file="$(peak_mib "$cli" shred --quiet --method zeros "$file")"

folder="$work/entries"
make_entries() {
    mkdir -p "$folder"
    (cd "$folder" && seq -f 'e%.0f' 1 "$entries" | xargs touch)
}
make_entries
ours_folder="$(peak_mib "$cli" shred --quiet "$folder")"
make_entries
srm_folder="-"
if command -v srm >/dev/null; then
    srm_folder="$(peak_mib srm -r -l -l "$folder")"
fi

echo "peak resident memory (max RSS)"
record "peak RSS, shred of a 1 GiB file: tarvolin / limit" "$ours_file" 8 MiB 1.0
record "peak RSS, folder of $entries entries: tarvolin / limit" "$ours_folder" 32 MiB 1.0
if [[ "$srm_folder" != - ]]; then
    record "peak RSS, folder of $entries entries: tarvolin / srm -r -l -l" "$ours_folder" "$srm_folder" MiB
fi
