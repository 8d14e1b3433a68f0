#!/bin/sh
# Raster import speed against GDAL's gdal2tiles.
#
#   bench/bench_import.sh [build-dir] [work-dir] [width height]
#
# Writes one synthetic world raster (default 8192 x 4096, RGB, EPSG:4326, terrain-like detail)
# with bench_import, imports it into a VRP image pyramid at the levels the raster reader picks,
# then, when gdal2tiles.py and GDAL's Python bindings are installed (Debian: python3-gdal), tiles
# the same raster with "gdal2tiles.py -p geodetic -r bilinear --processes=1" over the same levels
# (its geodetic level z has the VT grid's tile edge 360 / 2^z). Prints tiles per second of both
# and their ratio. Only tiles that hold data are counted on both sides.
set -eu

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
echo "raster ${width} x ${height}, levels $begin..$end"

rm -f "$work/world.vrp"
line=$("$prog" import "$raster" "$work/world.vrp")
echo "import:     $line"
ours=$(echo "$line" | sed -n 's/.* \([0-9.]*\) tiles\/s.*/\1/p')

. "$(dirname "$0")/gdal2tiles_peer.sh"

rm -rf "$work/g2t"
t0=$(date +%s.%N)
"$py" "$g2t" -q -p geodetic -r bilinear --processes=1 -z "$begin-$end" "$raster" "$work/g2t" >/dev/null 2>&1
t1=$(date +%s.%N)
tiles=$(find "$work/g2t" -name '*.png' | wc -l)
theirs=$(echo "$tiles $t0 $t1" | awk '{ printf "%.1f", $1 / ($3 - $2) }')
echo "gdal2tiles: tiles $tiles  $(echo "$t0 $t1" | awk '{ printf "%.2f", $2 - $1 }') s  $theirs tiles/s"
echo "$ours $theirs" | awk '{ printf "ratio:      %.2f x (target 5 x)\n", $1 / $2 }'
