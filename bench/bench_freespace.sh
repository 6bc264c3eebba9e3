#!/usr/bin/env bash
# Free-space wiping speed: the free space of a freshly made ext4 image (512 MiB
# by default, loop-mounted) is wiped with one pass by tarvolin-cli wipe-free,
# by `sfill -l -l` (secure-delete) and by a plain fill with dd writing zeros
# synchronously followed by rm, all in the same run on the same image.
#
#   bench/bench_freespace.sh [TARVOLIN_CLI]
#
# TARVOLIN_CLI   defaults to build/cli/tarvolin-cli (nothing is built here)
# Needs root (loop devices, mounting). Environment:
#   BENCH_DIR      folder on a disk file system for the image (default /var/tmp)
#   BENCH_SIZE_MIB size of the image (default 512)
#   BENCH_REPEAT   runs per tool; the fastest counts (default 1)
#   BENCH_FS       file system of the image (default ext4)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
size_mib="${BENCH_SIZE_MIB:-512}"
repeat="${BENCH_REPEAT:-1}"
bench_dir="${BENCH_DIR:-/var/tmp}"
fs_type="${BENCH_FS:-ext4}"

die() { echo "bench_freespace: $*" >&2; exit 1; }

[[ "$(id -u)" == 0 ]] || die "needs root (loop-mounts an image)"
[[ -x "$cli" ]] || die "tarvolin-cli not found at $cli (build it first: make build)"
command -v sfill >/dev/null || die "sfill is missing (Debian package 'secure-delete')"
command -v "mkfs.$fs_type" >/dev/null || die "mkfs.$fs_type is missing"
[[ -d "$bench_dir" ]] || die "$bench_dir is not a folder"
host_fs="$(stat -f -c %T "$bench_dir")"
[[ "$host_fs" != tmpfs && "$host_fs" != ramfs ]] || die "$bench_dir is on $host_fs; set BENCH_DIR to a disk folder"

work="$(mktemp -d "$bench_dir/freespace.XXXXXX")"
image="$work/image"
mnt="$work/mnt"
mkdir "$mnt"
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt"
    rm -rf -- "$work"
}
trap cleanup EXIT

truncate -s "${size_mib}M" "$image"
"mkfs.$fs_type" -q "$image" >/dev/null 2>&1 || "mkfs.$fs_type" "$image" >/dev/null
mount -o loop "$image" "$mnt"

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

dd_fill() {
    # dd stops with "No space left on device", which is how it ends.
    dd if=/dev/zero of="$mnt/fill" bs=1M oflag=dsync status=none || true
    rm -f "$mnt/fill"
    sync
}

free_bytes() { local blocks size; read -r blocks size < <(stat -f -c '%f %S' "$mnt"); echo $((blocks * size)); }
free_before="$(free_bytes)"

t_tarvolin="$(best "$cli" wipe-free --quiet --method random --passes 1 "$mnt")"
t_sfill="$(best sfill -l -l "$mnt")"
t_dd="$(best dd_fill)"

free_after="$(free_bytes)"
[[ -z "$(ls -A "$mnt" | grep -v '^lost+found$' || true)" ]] || die "something was left in the image: $(ls -A "$mnt")"

mib=$((free_before / 1048576))
echo "free space: $mib MiB of a $size_mib MiB $fs_type image (free afterwards: $((free_after / 1048576)) MiB)"
echo "(tarvolin writes the space twice: once with zeros while it creates its files, once with the pass)"
printf '%-42s %8s s\n' "tarvolin-cli wipe-free --method random" "$t_tarvolin"
printf '%-42s %8s s\n' "sfill -l -l" "$t_sfill"
printf '%-42s %8s s\n' "dd if=/dev/zero oflag=dsync; rm" "$t_dd"
awk -v t="$t_tarvolin" -v s="$t_sfill" -v d="$t_dd" 'BEGIN {
    printf "ratio tarvolin / sfill -l -l : %.2f\n", t / s
    printf "ratio tarvolin / dd + rm     : %.2f\n", t / d
}'
