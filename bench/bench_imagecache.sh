#!/bin/sh
# Image cache speed against GDAL's gdal2tiles, on a Web-Mercator source.
#
#   bench/bench_imagecache.sh [build-dir] [work-dir] [baseline-build-dir]
#
# Runs bench_imagecache (a Google-layout source cache of levels 1-5 converted into the viewer's
# lat/lon cache of levels 2-5, bilinear samples) writing JPEG and then PNG tiles, and prints its
# milliseconds per output tile. When a baseline build folder is given, its bench_imagecache runs
# too, side by side, for a before/after figure. Then, when gdal2tiles.py and GDAL's Python
# bindings are installed (Debian: python3-gdal), writes the same source's level 5 as one
# Web-Mercator GeoTIFF ("bench_imagecache mercator") and tiles it with
# "gdal2tiles.py -p geodetic -r bilinear --processes=1 -z 2-5" (its geodetic level z has the VT
# grid's tile edge 360 / 2^z; its tiles are PNG), and prints its milliseconds per tile and the
# ratios. Only tiles that hold data are counted on both sides. Both sides run on one thread
# (bench_imagecache_threads.sh compares them on every core).
set -eu
export OV_NUM_THREADS=1

build=${1:-build/release}
work=${2:-/tmp/ovbench-imagecache}
baseline=${3:-}
prog="$build/bin/bench_imagecache"
[ -x "$prog" ] || { echo "no $prog: build the bench_imagecache target first" >&2; exit 1; }
mkdir -p "$work"

# Milliseconds per output tile from a bench_imagecache run.
per_tile() {
    sed -n 's/^one output tile: \([0-9.]*\) ms.*/\1/p'
}

ours_jpeg=$("$prog" 3 "$work/ours-jpeg" jpeg | per_tile)
ours_png=$("$prog" 3 "$work/ours-png" png | per_tile)
echo "bench_imagecache: $ours_jpeg ms per JPEG tile, $ours_png ms per PNG tile"
if [ -n "$baseline" ]; then
    before=$("$baseline/bin/bench_imagecache" 3 "$work/before" | per_tile)
    echo "$before $ours_jpeg" |
        awk '{ printf "before:           %s ms per JPEG tile (after / before: %.2f)\n", $1, $2 / $1 }'
fi

. "$(dirname "$0")/gdal2tiles_peer.sh"

raster="$work/mercator.tif"
[ -f "$raster" ] || "$prog" mercator "$raster"
rm -rf "$work/g2t"
t0=$(date +%s.%N)
"$py" "$g2t" -q -p geodetic -r bilinear --processes=1 -z 2-5 "$raster" "$work/g2t" >/dev/null 2>&1
t1=$(date +%s.%N)
tiles=$(find "$work/g2t" -name '*.png' | wc -l)
theirs=$(echo "$tiles $t0 $t1" | awk '{ printf "%.3f", 1000 * ($3 - $2) / $1 }')
echo "gdal2tiles:       $tiles tiles in $(echo "$t0 $t1" | awk '{ printf "%.2f", $2 - $1 }') s, $theirs ms per PNG tile"
echo "$ours_jpeg $ours_png $theirs" |
    awk '{ printf "ratio:            gdal2tiles / ours %.1f x (JPEG tiles), %.1f x (PNG tiles; target 10 x)\n", $3 / $1, $3 / $2 }'
