# shellcheck shell=bash
# Shared by the bench_*.sh scripts: timing of one run, interleaved rounds of
# several tools, medians, and the results file. Source it after setting $root.
#
# Environment:
#   BENCH_RUNS     rounds of every comparison; the median counts (default 5)
#   BENCH_RESULTS  file the ratios are appended to (default bench/results.csv)

runs="${BENCH_RUNS:-5}"
results="${BENCH_RESULTS:-$root/bench/results.csv}"

now() { date +%s.%N; }

# Empties the page cache so every run starts cold (root only; others go on warm).
drop_caches() {
    sync
    echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true
}

# Runs one command line (words split as a shell would, no shell started) once
# and prints its elapsed seconds. With hyperfine the run is timed by it;
# without, by the clock around it. A failed run prints "fail".
time_once() {
    local cmd="$1" csv
    if command -v hyperfine >/dev/null; then
        csv="$(mktemp)"
        if ! hyperfine -N --runs 1 --style none --export-csv "$csv" -- "$cmd" >/dev/null 2>&1; then
            rm -f "$csv"
            echo fail
            return
        fi
        awk -F, 'NR == 2 { printf "%.3f", $2 }' "$csv"
        rm -f "$csv"
    else
        local start end
        start="$(now)"
        # shellcheck disable=SC2086 # the line is split into words on purpose
        if ! eval "$cmd" >/dev/null 2>&1; then
            echo fail
            return
        fi
        end="$(now)"
        awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
    fi
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# interleave PREPARE LABEL CMD [LABEL CMD ...]
# Runs $runs rounds; in each round every command once, in the order given,
# each after PREPARE LABEL (a function that sets up the victim) and a cache
# drop. Fills the associative array MEDIAN[label] and TIMES[label] (all runs).
# shellcheck disable=SC2034 # read by the scripts that source this file
declare -A MEDIAN TIMES
interleave() {
    local prepare="$1" r i t
    shift
    local -a labels=() cmds=()
    while (($# >= 2)); do
        labels+=("$1")
        cmds+=("$2")
        shift 2
    done
    for i in "${!labels[@]}"; do TIMES[${labels[$i]}]=""; done
    for ((r = 1; r <= runs; r++)); do
        for i in "${!labels[@]}"; do
            "$prepare" "${labels[$i]}"
            drop_caches
            t="$(time_once "${cmds[$i]}")"
            [[ "$t" != fail ]] || { echo "bench: '${cmds[$i]}' failed" >&2; return 1; }
            TIMES[${labels[$i]}]+="$t "
        done
    done
    for i in "${!labels[@]}"; do
        # shellcheck disable=SC2086,SC2034 # the times are words; MEDIAN is read by the scripts
        MEDIAN[${labels[$i]}]="$(median ${TIMES[${labels[$i]}]})"
        # Every run, so the spread is there to judge the median by.
        printf '    %-8s runs (s): %s\n' "${labels[$i]}" "${TIMES[${labels[$i]}]}"
    done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# record COMPARISON OURS THEIRS UNIT [TARGET]
# Prints the ratio OURS/THEIRS (and the target it should stay within) and
# appends a line to the results file.
record() {
    local name="$1" ours="$2" theirs="$3" unit="$4" target="${5:-}" r verdict=""
    r="$(ratio "$ours" "$theirs")"
    if [[ -n "$target" ]]; then
        verdict="$(awk -v r="$r" -v t="$target" 'BEGIN { print (r <= t) ? "met" : "missed" }')"
    fi
    printf '  %-58s %9s / %9s %-5s ratio %5s%s\n' "$name" "$ours" "$theirs" "$unit" "$r" \
        "${target:+  (target <= $target: $verdict)}"
    if [[ ! -s "$results" ]]; then
        echo "date,host,comparison,ours,theirs,unit,ratio,target,runs" >"$results"
    fi
    echo "$(date -u +%Y-%m-%dT%H:%M:%SZ),$(hostname),\"$name\",$ours,$theirs,$unit,$r,$target,$runs" >>"$results"
}

# A folder on a disk file system for the victims (tmpfs would measure memory).
bench_folder() {
    local dir="${BENCH_DIR:-/var/tmp}" fstype
    [[ -d "$dir" ]] || { echo "bench: $dir is not a folder" >&2; return 1; }
    fstype="$(stat -f -c %T "$dir")"
    if [[ "$fstype" == tmpfs || "$fstype" == ramfs ]]; then
        echo "bench: $dir is on $fstype; set BENCH_DIR to a disk folder" >&2
        return 1
    fi
    echo "$dir"
}

# Skips (exit 0 with a message) unless the commands exist.
need() {
    local c
    for c in "$@"; do
        command -v "$c" >/dev/null || { echo "skipped: $c is missing (make bench installs it)"; exit 0; }
    done
}

# peak_mib CMD...: the command's max RSS in MiB (two decimals), measured by
# /usr/bin/time; fails with a message when there is none.
peak_mib() {
    local kib
    kib="$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n1)"
    [[ "$kib" =~ ^[0-9]+$ ]] || { echo "bench: no peak memory from: $* ($kib)" >&2; return 1; }
    awk -v k="$kib" 'BEGIN { printf "%.2f", k / 1024 }'
}

# One big file of real blocks, not a sparse or preallocated one (writing over
# unwritten extents costs each tool extra metadata work), kept from run to
# run, so every run overwrites the same allocated file.
# big_file_workspace NAME SIZE_MIB makes the folder work in bench_dir (from
# bench_folder) holding file, removed on exit; keep_big makes file anew when
# a run took it or changed its size. make_file SIZE_MIB PATH does the same
# for another file.
big_file_workspace() {
    bench_dir="$(bench_folder)"
    work="$(mktemp -d "$bench_dir/$1.XXXXXX")"
    file="$work/victim.bin"
    big_size_mib="$2"
    trap 'rm -rf -- "$work"' EXIT
    keep_big
}
make_file() {
    [[ -f "$2" && "$(stat -c %s "$2")" -eq $(($1 * 1048576)) ]] ||
        dd if=/dev/urandom of="$2" bs=1M count="$1" status=none
}
keep_big() { make_file "$big_size_mib" "$file"; }

# Loop-mounted images (root only). image_workspace NAME makes the folder
# work (in bench_folder) with the image's path and its mount point mnt, and
# removes both on exit; a script sets fs_type and size_mib; fresh_fs makes
# the image anew and mounts it, unmount_image undoes that. A kernel without
# vfat gets the image through fusefat (read-write mode), as the tests do;
# NTFS goes through ntfs-3g, and exFAT through exfat-fuse where the kernel
# has no driver for it.
loop_device=""
fs_type=""
image_workspace() {
    work="$(mktemp -d "$(bench_folder)/$1.XXXXXX")"
    image="$work/image"
    mnt="$work/mnt"
    mkdir "$mnt"
    trap 'unmount_image; rm -rf -- "$work"' EXIT
}
unmount_image() {
    # A FUSE driver may still be busy a moment after the last run.
    local tries=0
    while mountpoint -q "$mnt" && ! umount "$mnt" 2>/dev/null && ((++tries < 20)); do sleep 0.5; done
    if mountpoint -q "$mnt"; then umount -l "$mnt"; fi
    if [[ -n "$loop_device" ]]; then losetup -d "$loop_device"; fi
    loop_device=""
}
fat_through_fuse() {
    [[ "$fs_type" == vfat ]] && ! grep -qw vfat /proc/filesystems && ! modprobe vfat 2>/dev/null
}
fresh_fs() {
    unmount_image
    rm -f "$image"
    truncate -s "${size_mib}M" "$image"
    case "$fs_type" in
    ntfs) mkfs.ntfs -F -Q -q "$image" >/dev/null 2>&1 ;;
    *) "mkfs.$fs_type" "$image" >/dev/null 2>&1 ;;
    esac
    if fat_through_fuse; then
        loop_device="$(losetup -f --show "$image")"
        fusefat -o rw+ "$loop_device" "$mnt" >/dev/null 2>&1
    elif [[ "$fs_type" == ntfs ]]; then
        loop_device="$(losetup -f --show "$image")"
        ntfs-3g "$loop_device" "$mnt"
    elif [[ "$fs_type" == exfat ]] && ! grep -qw exfat /proc/filesystems; then
        loop_device="$(losetup -f --show "$image")"
        mount.exfat-fuse "$loop_device" "$mnt" >/dev/null 2>&1
    else
        mount -o loop "$image" "$mnt"
    fi
}
