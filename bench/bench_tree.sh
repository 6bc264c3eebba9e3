#!/usr/bin/env bash
# Folder trees: 10,000 files of 4 KiB in 100 folders, and 100 files of 1 MiB,
# destroyed with one pass of pseudorandom data by tarvolin-cli shred DIR,
# srm -r -l -l DIR, wipe -r -f -q -Q 1 DIR and
# find DIR -type f -exec shred -u -n1 {} +. Every run gets a fresh copy of
# the same tree; runs are interleaved and medians count.
#
#   bench/bench_tree.sh [TARVOLIN_CLI]
#
# Environment: BENCH_DIR (default /var/tmp), BENCH_TREE_FILES (default 10000),
#   BENCH_RUNS, BENCH_RESULTS (bench/lib.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
small_files="${BENCH_TREE_FILES:-10000}"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

[[ -x "$cli" ]] || { echo "bench_tree: tarvolin-cli not found at $cli (build it first: make build)" >&2; exit 1; }
need srm wipe shred find
bench_dir="$(bench_folder)"
work="$(mktemp -d "$bench_dir/tree.XXXXXX")"
trap 'rm -rf -- "$work"' EXIT

# make_tree TEMPLATE FOLDERS FILES_PER_FOLDER KIB: the template every run copies.
make_tree() {
    local dir="$1" folders="$2" files="$3" kib="$4" d f
    mkdir -p "$dir"
    head -c $((kib * 1024)) /dev/urandom >"$work/content"
    for ((d = 1; d <= folders; d++)); do
        mkdir "$dir/d$d"
        for ((f = 1; f <= files; f++)); do
            cp "$work/content" "$dir/d$d/f$f"
        done
    done
}

victim="$work/victim"
template=""
fresh_tree() { rm -rf "$victim"; cp -a "$template" "$victim"; }

# compare_tree NAME
compare_tree() {
    local name="$1"
    interleave fresh_tree \
        ours "$cli shred --quiet $victim" \
        srm "srm -r -l -l $victim" \
        wipe "wipe -r -f -q -Q 1 -s $victim" \
        shred "find $victim -type f -exec shred -u -n1 {} +"
    local target_srm="" target_wipe="" target_shred=""
    if [[ "$name" == *"4 KiB"* ]]; then
        target_srm=0.5 target_wipe=0.5 target_shred=0.6
    fi
    record "$name: tarvolin / srm -r -l -l" "${MEDIAN[ours]}" "${MEDIAN[srm]}" s "$target_srm"
    record "$name: tarvolin / wipe -r -f -q -Q 1" "${MEDIAN[ours]}" "${MEDIAN[wipe]}" s "$target_wipe"
    record "$name: tarvolin / find -exec shred -u -n1" "${MEDIAN[ours]}" "${MEDIAN[shred]}" s "$target_shred"
}

template="$work/small"
make_tree "$template" 100 $((small_files / 100)) 4
echo "$small_files files of 4 KiB in 100 folders on $(stat -f -c %T "$bench_dir"), median of $runs interleaved runs"
compare_tree "tree of $small_files x 4 KiB"
rm -rf "$template"

template="$work/big"
make_tree "$template" 1 100 1024
echo "100 files of 1 MiB, median of $runs interleaved runs"
compare_tree "tree of 100 x 1 MiB"
