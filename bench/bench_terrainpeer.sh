#!/bin/sh
# Terrain speed on one core against cesium-terrain-builder's ctb-tile.
#
#   bench/bench_terrainpeer.sh [build-dir] [work-dir] [posts per side] [runs]
#
# Writes one relief (default 3000 x 3000 posts, mountains with a nodata disk, EPSG:4326) as an
# Int16 GeoTIFF and as an ASCII grid with bench_terrainpeer, then
#   1. imports the GeoTIFF into a VRP terrain pyramid (levels 10..15, 33 x 33 posts a tile), and
#   2. converts the ASCII grid into a terrain cache over the same levels,
# and, when ctb-tile is on PATH, tiles the same file with "ctb-tile -c 1" over the same ground
# (its geodetic zoom z has the tile edge 180 / 2^z, so our level L is its zoom L - 1; 65 x 65
# posts a tile). Prints posts written per second of each and their ratio; without ctb-tile it
# prints ours only. Each side runs on one thread, [runs] times (default 3); the best run counts,
# so that other load on the machine disturbs both sides alike.
set -eu

build=${1:-build/release}
work=${2:-/tmp/ovbench-terrainpeer}
n=${3:-3000}
runs=${4:-3}
prog="$build/bin/bench_terrainpeer"
[ -x "$prog" ] || { echo "no $prog: build the bench_terrainpeer target first" >&2; exit 1; }
mkdir -p "$work"
tif="$work/dem-$n.tif"
asc="$work/dem-$n.asc"
if [ ! -f "$tif" ] || [ ! -f "$asc" ]; then
    echo "writing $tif and $asc"
    "$prog" dem "$tif" "$asc" "$n"
fi
echo "relief $n x $n posts, $(nproc) cores on this machine, every run on one thread, best of $runs"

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
# ctb-tile over our levels B..E of the file; prints its posts per second.
run_ctb() {
    out="$work/ctb-$2"
    rm -rf "$out"
    mkdir -p "$out"
    t0=$(date +%s.%N)
    "$ctb" -q -c 1 -s $(($4 - 1)) -e $(($3 - 1)) -o "$out" "$1" >/dev/null 2>&1
    t1=$(date +%s.%N)
    tiles=$(find "$out" -name '*.terrain' | wc -l)
    echo "$tiles $t0 $t1" | awk '{ s = $3 - $2; p = $1 * 65 * 65
        printf "tiles %d posts %.0f seconds %.3f posts/s %.0f\n", $1, p, s, p / s }'
}

compare() {
    name=$1 ours=$2 file=$3 target=$4
    echo "$name ours:     $ours"
    [ -n "$ctb" ] || { echo "$name ctb-tile: not on PATH; no comparison"; return 0; }
    theirs=$(best_of run_ctb "$file" "$name" "$(echo "$ours" | sed 's/levels \([0-9]*\)\.\..*/\1/')" \
        "$(echo "$ours" | sed 's/levels [0-9]*\.\.\([0-9]*\) .*/\1/')")
    echo "$name ctb-tile: $theirs"
    echo "$(field "$ours" posts/s) $(field "$theirs" posts/s)" |
        awk -v n="$name" -v t="$target" '{
            printf "%s ratio:    %.2f x ctb-tile posts/s (target %s x)\n", n, $1 / $2, t }'
}

compare import "$(best_of "$prog" import "$tif" "$work/dem.vrp")" "$tif" 3
compare cache "$(best_of "$prog" cache "$asc" "$work/cache")" "$asc" 5
