#!/bin/sh
# Terrain speed against cesium-terrain-builder's ctb-tile, on one thread and on every core.
#
#   bench/bench_terrainpeer.sh [build-dir] [work-dir] [posts per side] [runs]
#
# Writes one relief (default 3000 x 3000 posts, mountains with a nodata disk, EPSG:4326) as an
# Int16 GeoTIFF and as an ASCII grid with bench_terrainpeer, then for N = 1 and N = all cores
#   1. imports the GeoTIFF into a VRP terrain pyramid (levels 10..15, 33 x 33 posts a tile), and
#   2. converts the ASCII grid into a terrain cache over the same levels,
# both with OV_NUM_THREADS=N, and, when ctb-tile is on PATH (or at /usr/local/bin), tiles the same
# file with "ctb-tile -c N" over the same ground (its geodetic zoom z has the tile edge 180 / 2^z,
# so our level L is its zoom L - 1; 65 x 65 posts a tile). Prints posts written per second of
# each, their ratio and the peak resident memory of both; without ctb-tile it prints ours only.
# Each side runs [runs] times (default BENCH_RUNS, else 3); the best run counts, so that other
# load on the machine disturbs both sides alike.
set -eu

here=$(dirname "$0")
. "$here/benchlib.sh"
build=${1:-build/release}
work=${2:-/tmp/ovbench-terrainpeer}
n=${3:-3000}
runs=${4:-$(bench_runs)}
prog="$build/bin/bench_terrainpeer"
[ -x "$prog" ] || { echo "no $prog: build the bench_terrainpeer target first" >&2; exit 1; }
mkdir -p "$work"
tif="$work/dem-$n.tif"
asc="$work/dem-$n.asc"
if [ ! -f "$tif" ] || [ ! -f "$asc" ]; then
    echo "writing $tif and $asc"
    "$prog" dem "$tif" "$asc" "$n"
fi
echo "relief $n x $n posts, $(nproc) cores, best of $runs"

field() { echo "$1" | awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) { print $(i + 1); exit } }'; }

# Runs the command line given $runs times; prints the output line with the most posts per second.
best_of() {
    best="" i=0
    while [ "$i" -lt "$runs" ]; do
        line=$("$@")
        faster=$(echo "$(field "$line" posts/s) $(field "$best" posts/s)" | awk '{ print ($2 == "" || $1 > $2) }')
        [ "$faster" = 1 ] && best=$line
        i=$((i + 1))
    done
    echo "$best"
}

ctb=$(command -v ctb-tile || true)
[ -n "$ctb" ] || { [ -x /usr/local/bin/ctb-tile ] && ctb=/usr/local/bin/ctb-tile; } || true
# ctb-tile -c threads over our levels B..E of the file; prints its posts per second and peak.
run_ctb() {
    out="$work/ctb-$2"
    rm -rf "$out"
    mkdir -p "$out"
    set -- $(bench_timed "$ctb" -q -c "$5" -s $(($4 - 1)) -e $(($3 - 1)) -o "$out" "$1")
    tiles=$(find "$out" -name '*.terrain' | wc -l)
    echo "$tiles $1 $2" | awk '{ p = $1 * 65 * 65
        printf "tiles %d posts %.0f seconds %.3f posts/s %.0f peakMiB %.1f\n", $1, p, $2, p / $2, $3 / 1024 }'
}

compare() {
    name=$1 ours=$2 file=$3 threads=$4
    echo "N=$threads $name ours:     $ours"
    [ -n "$ctb" ] || { echo "N=$threads $name ctb-tile: not installed; no comparison"; return 0; }
    theirs=$(best_of run_ctb "$file" "$name" "$(echo "$ours" | sed 's/levels \([0-9]*\)\.\..*/\1/')" \
        "$(echo "$ours" | sed 's/levels [0-9]*\.\.\([0-9]*\) .*/\1/')" "$threads")
    echo "N=$threads $name ctb-tile: $theirs"
    echo "$(field "$ours" posts/s) $(field "$theirs" posts/s)" |
        awk -v n="$name" -v t="$threads" '{ printf "N=%s %s ratio:    %.2f x ctb-tile -c %s posts/s\n", t, n, $1 / $2, t }'
}

for threads in $(bench_thread_counts); do
    compare import "$(OV_NUM_THREADS=$threads best_of "$prog" import "$tif" "$work/dem.vrp")" "$tif" "$threads"
    compare cache "$(OV_NUM_THREADS=$threads best_of "$prog" cache "$asc" "$work/cache")" "$asc" "$threads"
done
