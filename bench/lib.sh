# Shared by the bench_*.sh scripts: timing of one command and the fastest of
# several runs. Source it after setting $repeat.

now() { date +%s.%N; }

# Runs the command once with cold caches; prints elapsed seconds.
timed() {
    sync
    echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true
    local start end
    start="$(now)"
    "$@" >/dev/null 2>&1
    end="$(now)"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# Fastest of $repeat runs.
best() {
    local best_time="" t
    for ((i = 0; i < repeat; i++)); do
        t="$(timed "$@")"
        if [[ -z "$best_time" ]] || awk -v a="$t" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then
            best_time="$t"
        fi
    done
    echo "$best_time"
}
