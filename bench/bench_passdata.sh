#!/usr/bin/env bash
# Overwrite data generation: GeneratePassData of every method on 1 MiB
# blocks (Google Benchmark, bench/PassDataBench.cpp), in GB/s on one core,
# beside memset of the same block.
#
#   bench/bench_passdata.sh [TARVOLIN_CLI]
#
# The benchmark program is looked for beside the CLI's build folder
# (build/bench/PassDataBench); BENCH_PASSDATA overrides. Environment:
#   BENCH_RESULTS (bench/lib.sh)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="${1:-$root/build/cli/tarvolin-cli}"
program="${BENCH_PASSDATA:-$(dirname "$(dirname "$cli")")/bench/PassDataBench}"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
runs=1 # Google Benchmark repeats by itself; the line says one invocation

[[ -x "$program" ]] || {
    echo "skipped: $program is missing (configure with -DTARVOLIN_BENCH=ON and libbenchmark-dev installed)"
    exit 0
}
csv="$(mktemp)"
trap 'rm -f "$csv"' EXIT
"$program" --benchmark_format=csv --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 2>/dev/null >"$csv"

# GB/s of the median of each benchmark: name,iterations,real_time,cpu_time,
# time_unit,bytes_per_second,...
gbs() { awk -F, -v n="\"$1_median\"" '$1 == n { printf "%.2f", $6 / 1e9 }' "$csv"; }
memset_gbs="$(gbs BM_Memset)"
echo "GeneratePassData on 1 MiB blocks, GB/s on one core (median of 5), memset: $memset_gbs GB/s"
while read -r name; do
    record "GeneratePassData ${name#BM_PassData/}: GB/s / memset GB/s" "$(gbs "$name")" "$memset_gbs" GB/s
done < <(awk -F, 'NR > 1 && $1 ~ /_median"$/ && $1 !~ /Memset/ { gsub(/"|_median/, "", $1); print $1 }' "$csv")
random_gbs="$(gbs BM_PassData/random)"
awk -v g="$random_gbs" 'BEGIN { printf "  random passes: %.2f GB/s (target >= 4 GB/s: %s)\n", g, (g >= 4) ? "met" : "missed" }'
