# Shared by the bench scripts (sourced): thread counts, the timing of a peer command, the best of
# several runs, and the python that runs gdal2tiles.

# N = 1 and N = every core of the machine.
bench_thread_counts() {
    all=$(nproc)
    if [ "$all" -gt 1 ]; then echo "1 $all"; else echo "1"; fi
}

# Runs a command, quiet; prints "<seconds> <peak KiB>" of it. The peak is GNU time's: the largest
# resident size of the command or of any one process it waited for (not their sum).
bench_timed() {
    out=$(mktemp)
    /usr/bin/time -f "%e %M" -o "$out" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$out"
    rm -f "$out"
}

# A python with GDAL's bindings and the gdal2tiles script, as "python script"; empty when absent.
bench_gdal2tiles() {
    g2t=$(command -v gdal2tiles.py || command -v gdal2tiles || true)
    [ -n "$g2t" ] || return 0
    for p in /usr/bin/python3 python3; do
        if command -v "$p" >/dev/null 2>&1 && "$p" -c "from osgeo import gdal" 2>/dev/null; then
            echo "$p $g2t"
            return 0
        fi
    done
}

# "ours / theirs" of two rates, or a dash when one is missing.
bench_ratio() {
    echo "$1 $2" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else printf "-" }'
}

# The value before a unit in a line of ours, e.g. bench_field "$line" "tiles/s".
bench_field() {
    echo "$1" | sed -n "s|.* \([0-9.]*\) $2.*|\1|p"
}

# How many times each side runs; the best run counts, so that other load on the machine disturbs
# both sides alike (BENCH_RUNS, default 3).
bench_runs() {
    echo "${BENCH_RUNS:-3}"
}

# Runs a command of ours bench_runs times; prints its output line with the most of unit $1 (for
# example "tiles/s").
bench_best_line() {
    unit=$1
    shift
    best="" bestv="" i=0
    while [ "$i" -lt "$(bench_runs)" ]; do
        line=$("$@")
        v=$(bench_field "$line" "$unit")
        if [ -z "$bestv" ] || [ "$(echo "$v $bestv" | awk '{ print ($1 > $2) }')" = 1 ]; then
            best=$line bestv=$v
        fi
        i=$((i + 1))
    done
    echo "$best"
}

# Runs "prepare; bench_timed command..." bench_runs times, prepare being a shell function given
# by name (say, one that empties the output folder); prints "<seconds> <peak KiB>" of the fastest.
bench_timed_best() {
    prepare=$1
    shift
    best="" i=0
    while [ "$i" -lt "$(bench_runs)" ]; do
        "$prepare"
        run=$(bench_timed "$@")
        if [ -z "$best" ] || [ "$(echo "$run $best" | awk '{ print ($1 < $3) }')" = 1 ]; then
            best=$run
        fi
        i=$((i + 1))
    done
    echo "$best"
}
