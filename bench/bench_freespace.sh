#!/usr/bin/env bash
# Free-space wiping: the free space of a freshly made 512 MiB ext4 image and
# of a 512 MiB vfat image (loop-mounted) is wiped with one pass by
# tarvolin-cli wipe-free, by sfill -l -l (secure-delete), and filled once by
# dd writing zeros synchronously followed by rm. Every run gets a freshly
# made file system; runs are interleaved and medians count.
#
#   bench/bench_freespace.sh [TARVOLIN_CLI]
#
# Needs root (loop devices, mounting); skips with a message otherwise.
# Environment: BENCH_DIR (default /var/tmp), BENCH_SIZE_MIB (default 512),
#   BENCH_FS (file systems, default "ext4 vfat"), BENCH_RUNS, BENCH_RESULTS
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
size_mib="${BENCH_SIZE_MIB:-512}"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

if [[ "$(id -u)" != 0 ]]; then
    echo "skipped: free-space comparisons need root (they loop-mount images)"
    exit 0
fi
[[ -x "$cli" ]] || { echo "bench_freespace: tarvolin-cli not found at $cli (build it first: make build)" >&2; exit 1; }
need sfill dd
image_workspace freespace

free_mib() { local blocks size; read -r blocks size < <(stat -f -c '%f %S' "$mnt"); echo $((blocks * size / 1048576)); }

for fs_type in ${BENCH_FS:-ext4 vfat}; do
    if ! command -v "mkfs.$fs_type" >/dev/null; then
        echo "skipped $fs_type: mkfs.$fs_type is missing"
        continue
    fi
    if fat_through_fuse && ! command -v fusefat >/dev/null; then
        echo "skipped $fs_type: the kernel has no vfat and fusefat is missing"
        continue
    fi
    fresh_fs
    via=""
    if fat_through_fuse; then via=" through fusefat (the kernel has no vfat)"; fi
    echo "free space of a $size_mib MiB $fs_type image$via ($(free_mib) MiB free), median of $runs interleaved runs"
    echo "  (tarvolin writes the space twice: zeros while it creates its files, then the pass)"
    interleave fresh_fs \
        ours "$cli wipe-free --quiet --method random --passes 1 $mnt" \
        sfill "sfill -l -l $mnt" \
        dd "bash -c 'dd if=/dev/zero of=$mnt/fill bs=1M oflag=dsync status=none; rm -f $mnt/fill'"
    leftovers="$(find "$mnt" -mindepth 1 -maxdepth 1 ! -name lost+found | head -n 3)"
    [[ -z "$leftovers" ]] || echo "  warning: something was left in the image: $leftovers"
    record "free space $fs_type: tarvolin / dd fill + rm" "${MEDIAN[ours]}" "${MEDIAN[dd]}" s 2.05
    record "free space $fs_type: tarvolin / sfill -l -l" "${MEDIAN[ours]}" "${MEDIAN[sfill]}" s 0.5
done
