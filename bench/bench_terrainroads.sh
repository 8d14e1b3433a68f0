#!/bin/sh
# Terrain import and terrain cache speed against ctb-tile, on one thread and on every core.
#
#   bench/bench_terrainroads.sh [build-dir] [work-dir] [posts per side, default 3000]
#
# Writes one Float32 EPSG:4326 DEM (posts x posts, a 33rd of a level-12 tile per post) with
# bench_roads, and the same grid as an ASCII grid (six header lines, two decimals) for the
# terrain cache's grid source. Then for
# N = 1 and N = all cores, with OV_NUM_THREADS=N:
#   terrain import: the DEM into a VRP terrain pyramid (levels 7..12);
#   terrain cache:  the ASCII grid into a viewer terrain cache (levels 7..12);
#   ctb-tile -c N:  the DEM into quantized-mesh terrain tiles (all its levels), when ctb-tile is
#                   installed (/usr/local/bin/ctb-tile, or on PATH).
# Prints source posts per second of each, the ratios and the peak resident memory of each.
set -eu

here=$(dirname "$0")
. "$here/benchlib.sh"
build=${1:-build/release}
work=${2:-/tmp/ovbench-terrain}
posts=${3:-3000}
prog="$build/bin/bench_roads"
[ -x "$prog" ] || { echo "no $prog: build the bench_roads target first" >&2; exit 1; }
mkdir -p "$work"
dem="$work/dem-$posts.tif"
grid="$work/dem-$posts.asc"
[ -f "$dem" ] || "$prog" make-dem "$dem" "$posts"
[ -f "$grid" ] || gdal_translate -q -of AAIGrid -a_nodata -9999 -co DECIMAL_PRECISION=2 "$dem" "$grid"
ctb=$(command -v ctb-tile || true)
[ -n "$ctb" ] || { [ -x /usr/local/bin/ctb-tile ] && ctb=/usr/local/bin/ctb-tile; } || true
echo "DEM $posts x $posts posts, $(nproc) cores"
[ -n "$ctb" ] || echo "ctb-tile: not installed; ours only"

for n in $(bench_thread_counts); do
    rm -f "$work/dem-$n.vrp"
    imp=$(OV_NUM_THREADS=$n "$prog" terrain-import "$dem" "$work/dem-$n.vrp")
    echo "N=$n terrain import: $imp"
    cache=$(OV_NUM_THREADS=$n "$prog" terrain-cache "$grid" "$work/cache-$n")
    echo "N=$n terrain cache:  $cache"
    [ -n "$ctb" ] || continue
    rm -rf "$work/ctb"
    mkdir -p "$work/ctb"
    set -- $(bench_timed "$ctb" -q -c "$n" -o "$work/ctb" "$dem")
    secs=$1
    peak=$2
    tiles=$(find "$work/ctb" -name '*.terrain' | wc -l)
    theirs=$(echo "$posts $secs" | awk '{ printf "%.2f", $1 * $1 / $2 / 1e6 }')
    echo "N=$n ctb-tile -c $n:  tiles $tiles  $secs s  $theirs M source posts/s  peak RSS $(echo "$peak" | awk '{ printf "%.1f", $1 / 1024 }') MiB"
    echo "N=$n ratio import / ctb-tile: $(bench_ratio "$(bench_field "$imp" "M source posts/s")" "$theirs") x"
    echo "N=$n ratio cache / ctb-tile:  $(bench_ratio "$(bench_field "$cache" "M source posts/s")" "$theirs") x"
done
