# Shared by the bench scripts (sourced): thread counts, the timing of a peer command, and the
# python that runs gdal2tiles.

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
