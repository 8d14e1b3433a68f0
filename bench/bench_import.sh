#!/bin/sh
# Raster import speed against GDAL's gdal2tiles, on one thread and on every core.
#
#   bench/bench_import.sh [build-dir] [work-dir] [width height]
#
# Writes one synthetic world raster (default 8192 x 4096, RGB, EPSG:4326, terrain-like detail)
# with bench_import, then for N = 1 and N = all cores imports it into a VRP image pyramid at the
# levels the raster reader picks (OV_NUM_THREADS=N) and, when gdal2tiles.py and GDAL's Python
# bindings are installed (Debian: python3-gdal), tiles the same raster with
# "gdal2tiles.py -p geodetic -r bilinear --processes=N" over the same levels (its geodetic level z
# has the VT grid's tile edge 360 / 2^z). Prints tiles per second of both, their ratio and the
# peak resident memory of both. Only tiles that hold data are counted on both sides. The two
# pyramids of ours must be the same bytes; the script says so. Each side runs BENCH_RUNS times
# (default 3) and its best run counts.
set -eu

here=$(dirname "$0")
. "$here/benchlib.sh"
build=${1:-build/release}
work=${2:-/tmp/ovbench-import}
width=${3:-8192}
height=${4:-4096}
prog="$build/bin/bench_import"
[ -x "$prog" ] || { echo "no $prog: build the bench_import target first" >&2; exit 1; }
mkdir -p "$work"
raster="$work/world-${width}x${height}.tif"

if [ ! -f "$raster" ]; then
    echo "writing $raster"
    "$prog" make "$raster" "$width" "$height"
fi
set -- $("$prog" levels "$raster")
begin=$1
end=$2
echo "raster ${width} x ${height}, levels $begin..$end, $(nproc) cores"
peer=$(bench_gdal2tiles)
[ -n "$peer" ] || echo "gdal2tiles: not installed (apt-get install python3-gdal gdal-bin); ours only"

clear_g2t() { rm -rf "$work/g2t"; }

first=""
for n in $(bench_thread_counts); do
    rm -f "$work/world-$n.vrp"
    line=$(bench_best_line tiles/s env OV_NUM_THREADS="$n" "$prog" import "$raster" "$work/world-$n.vrp")
    echo "N=$n ours:       $line"
    ours=$(bench_field "$line" "tiles/s")
    if [ -z "$first" ]; then
        first="$work/world-$n.vrp"
    elif cmp -s "$first" "$work/world-$n.vrp"; then
        echo "N=$n ours:       same bytes as N=1"
    else
        echo "N=$n ours:       DIFFERENT bytes from N=1"
    fi
    [ -n "$peer" ] || continue
    set -- $(bench_timed_best clear_g2t $peer -q -p geodetic -r bilinear --processes="$n" -z "$begin-$end" "$raster" "$work/g2t")
    secs=$1
    peak=$2
    tiles=$(find "$work/g2t" -name '*.png' | wc -l)
    theirs=$(echo "$tiles $secs" | awk '{ printf "%.1f", $1 / $2 }')
    echo "N=$n gdal2tiles: tiles $tiles  $secs s  $theirs tiles/s  peak RSS $(echo "$peak" | awk '{ printf "%.1f", $1 / 1024 }') MiB (largest process)"
    echo "N=$n ratio:      $(bench_ratio "$ours" "$theirs") x"
done
