#!/usr/bin/env bash
# The cost of wearing away names: a tree of small files shredded with and
# without --names, and the free space wiped with and without --metadata, on
# a fresh loop-mounted ext4 image per run (as root, so the journal is
# overwritten too); then the shred again as a normal user, whose run brings
# the journal round with changes of its own instead. The extra steps should
# cost at most twice the run without them.
#
#   bench/bench_names.sh [TARVOLIN_CLI]
#
# Then a folder of $BENCH_NAMES_FOLDER files shredded with and without the
# name steps (at most 1.5 times as long), and $BENCH_NAMES_MANY files of one
# folder named one by one against their folder named (at most 1.5 times as
# long). BENCH_NAMES_FS="ext4 ntfs exfat vfat" gives the figures of each.
#
# Environment: BENCH_DIR (default /var/tmp), BENCH_NAMES_FILES (default 2000),
#   BENCH_NAMES_FOLDER (default 3000), BENCH_NAMES_MANY (default 20000),
#   BENCH_NAMES_FS (default ext4), BENCH_RUNS, BENCH_RESULTS (bench/lib.sh)
# Needs root (loop devices, mounting); skips with a message otherwise.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
files="${BENCH_NAMES_FILES:-2000}"
size_mib=256
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

[[ -x "$cli" ]] || { echo "bench_names: tarvolin-cli not found at $cli (build it first: make build)" >&2; exit 1; }
if [[ "$(id -u)" != 0 ]]; then
    echo "skipped: the cost of the name steps is measured on loop-mounted images, which needs root"
    exit 0
fi
image_workspace names

# A fresh image holding a tree of $files files of 4 KiB in folders of 100.
fresh_tree() {
    local d f
    fresh_fs
    head -c 4096 /dev/urandom >"$work/content"
    for ((d = 1; d <= (files + 99) / 100; d++)); do
        mkdir -p "$mnt/tree/folder-with-a-long-name-$d"
        for ((f = 1; f <= 100 && (d - 1) * 100 + f <= files; f++)); do
            cp "$work/content" "$mnt/tree/folder-with-a-long-name-$d/file-with-a-long-name-$f.txt"
        done
    done
    sync
}

# A fresh tree owned by user nobody, who can reach it and a copy of the CLI.
fresh_user_tree() {
    fresh_tree
    chown 65534:65534 "$mnt"
    chown -R 65534:65534 "$mnt/tree"
}
chmod 755 "$work"
cp "$cli" "$work/tarvolin-cli"
chmod 755 "$work/tarvolin-cli"
as_user="setpriv --reuid=65534 --regid=65534 --clear-groups $work/tarvolin-cli"

# A fresh image whose tree was removed by rm, for the free-space runs.
fresh_removed_tree() {
    fresh_tree
    rm -rf "$mnt/tree"
    sync
}

# A fresh image holding $many files of one byte in one folder, and their
# names for one command line (each run of a front end over many named items
# must cost no more than a run over their folder).
many="${BENCH_NAMES_MANY:-20000}"
fresh_many() {
    local f
    fresh_fs
    mkdir "$mnt/many"
    for ((f = 1; f <= many; f++)); do echo >"$mnt/many/f$f"; done
    sync
}
# A fresh image holding $in_folder files of 2 KiB in one folder.
in_folder="${BENCH_NAMES_FOLDER:-3000}"
fresh_folder() {
    local f
    fresh_fs
    head -c 2048 /dev/urandom >"$work/content"
    mkdir "$mnt/folder"
    for ((f = 1; f <= in_folder; f++)); do cp "$work/content" "$mnt/folder/file-$f.dat"; done
    sync
}
many_names="$(for ((f = 1; f <= many; f++)); do printf '%s ' "$mnt/many/f$f"; done)"

for fs_type in ${BENCH_NAMES_FS:-ext4}; do
    command -v "mkfs.$fs_type" >/dev/null || { echo "skipped $fs_type: mkfs.$fs_type is missing"; continue; }
    echo "shred of $files files of 4 KiB on a $size_mib MiB $fs_type image, median of $runs interleaved runs"
    interleave fresh_tree \
        names "$cli shred --quiet --method random --passes 1 $mnt/tree" \
        plain "$cli shred --quiet --method random --passes 1 --no-names $mnt/tree"
    record "names $fs_type: shred --names / --no-names" "${MEDIAN[names]}" "${MEDIAN[plain]}" s 2.0
    # Only ext4 gives files to a normal user here (the others' owners are
    # fixed when they are mounted), and only there does the journal step differ.
    if [[ "$fs_type" == ext4 ]]; then
        echo "the same shred as a normal user"
        interleave fresh_user_tree \
            names "$as_user shred --quiet --method random --passes 1 $mnt/tree" \
            plain "$as_user shred --quiet --method random --passes 1 --no-names $mnt/tree"
        record "names $fs_type as a user: shred --names / --no-names" "${MEDIAN[names]}" "${MEDIAN[plain]}" s 2.0
    fi
    echo "free space of a $size_mib MiB $fs_type image after rm of the tree"
    interleave fresh_removed_tree \
        metadata "$cli wipe-free --quiet --method random --passes 1 $mnt" \
        plain "$cli wipe-free --quiet --method random --passes 1 --no-metadata $mnt"
    record "names $fs_type: wipe-free --metadata / --no-metadata" "${MEDIAN[metadata]}" "${MEDIAN[plain]}" s 2.0
    echo "a folder of $in_folder files of 2 KiB on a $size_mib MiB $fs_type image"
    interleave fresh_folder \
        names "$cli shred --quiet --method random --passes 1 $mnt/folder" \
        plain "$cli shred --quiet --method random --passes 1 --no-names $mnt/folder"
    record "names $fs_type: folder of $in_folder, --names / --no-names" "${MEDIAN[names]}" "${MEDIAN[plain]}" s 1.5
    echo "$many files of one folder named one by one on the command line, against the folder named"
    interleave fresh_many \
        named "$cli shred --quiet --method random --passes 1 $many_names" \
        folder "$cli shred --quiet --method random --passes 1 $mnt/many"
    record "names $fs_type: $many files named / their folder" "${MEDIAN[named]}" "${MEDIAN[folder]}" s 1.5
done
