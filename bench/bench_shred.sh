#!/usr/bin/env bash
# Shredding speed and memory: one pass of pseudorandom data over a 256 MiB
# file by tarvolin-cli, compared in the same run with dd writing zeros
# synchronously and coreutils shred -n1 over the same file.
#
#   bench/bench_shred.sh [TARVOLIN_CLI]
#
# TARVOLIN_CLI   defaults to build/cli/tarvolin-cli (nothing is built here)
# Environment:
#   BENCH_DIR      folder on a disk file system for the test file
#                  (default /var/tmp; tmpfs is refused: it would measure memory)
#   BENCH_SIZE_MIB size of the file (default 256)
#   BENCH_REPEAT   runs per tool; the fastest counts (default 3)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
size_mib="${BENCH_SIZE_MIB:-256}"
repeat="${BENCH_REPEAT:-3}"
bench_dir="${BENCH_DIR:-/var/tmp}"

die() { echo "bench_shred: $*" >&2; exit 1; }

[[ -x "$cli" ]] || die "tarvolin-cli not found at $cli (build it first: make build)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian package 'time')"
command -v shred >/dev/null || die "shred is missing (coreutils)"
[[ -d "$bench_dir" ]] || die "$bench_dir is not a folder"
fstype="$(stat -f -c %T "$bench_dir")"
[[ "$fstype" != tmpfs && "$fstype" != ramfs ]] || die "$bench_dir is on $fstype; set BENCH_DIR to a disk folder"

work="$(mktemp -d "$bench_dir/shred.XXXXXX")"
trap 'rm -rf -- "$work"' EXIT
file="$work/victim.bin"

# Real blocks, not a sparse or preallocated file: writing over unwritten
# extents costs each tool extra metadata work.
dd if=/dev/urandom of="$file" bs=1M count="$size_mib" status=none
sync

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

# Peak memory of tarvolin-cli from a separate run, so /usr/bin/time does not
# weigh on the timed ones.
peak_kib="$(/usr/bin/time -f %M "$cli" shred --method random --passes 1 --keep --quiet "$file" 2>&1 >/dev/null | tail -n1)" ||
    die "tarvolin-cli shred failed: $peak_kib"
[[ "$peak_kib" =~ ^[0-9]+$ ]] || die "no peak memory from /usr/bin/time: $peak_kib"

t_tarvolin="$(best "$cli" shred --method random --passes 1 --keep --quiet "$file")"
[[ -f "$file" && "$(stat -c %s "$file")" -eq $((size_mib * 1048576)) ]] || die "tarvolin-cli --keep did not keep $file"
t_dd="$(best dd if=/dev/zero of="$file" bs=1M count="$size_mib" conv=notrunc oflag=dsync status=none)"
t_shred="$(best shred -n1 "$file")"

mib_s() { awk -v s="$size_mib" -v t="$1" 'BEGIN { if (t > 0) printf "%.1f", s / t; else print "-" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "shred one pass over a ${size_mib} MiB file on $fstype ($bench_dir), fastest of $repeat"
printf '  %-44s %8s s  %8s MiB/s\n' "tarvolin-cli shred --method random --passes 1" "$t_tarvolin" "$(mib_s "$t_tarvolin")"
printf '  %-44s %8s s  %8s MiB/s\n' "dd if=/dev/zero bs=1M oflag=dsync" "$t_dd" "$(mib_s "$t_dd")"
printf '  %-44s %8s s  %8s MiB/s\n' "shred -n1" "$t_shred" "$(mib_s "$t_shred")"
echo "  ratio tarvolin/dd:    $(ratio "$t_tarvolin" "$t_dd")"
echo "  ratio tarvolin/shred: $(ratio "$t_tarvolin" "$t_shred")"
echo "  tarvolin-cli peak memory (max RSS): $((peak_kib / 1024)) MiB (${peak_kib} KiB)"
