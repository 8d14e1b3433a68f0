#!/bin/sh
# Image cache converter speed against gdal2tiles on a Web-Mercator source, on one thread and on
# every core.
#
#   bench/bench_imagecache_threads.sh [build-dir] [work-dir] [mercator size, default 8192]
#
# Writes a synthetic world raster (bench_import make, EPSG:4326), warps it to a Web-Mercator
# raster of size x size pixels (EPSG:3857, the whole square), and for N = 1 and N = all cores:
#   gdal2tiles.py -p mercator -r bilinear --processes=N over zooms 0..log2(size/256), when
#                 gdal2tiles and GDAL's Python bindings are installed;
#   ours:         the image cache converter (OV_NUM_THREADS=N) from a Google-layout cache of the
#                 same Mercator tiles (made once from gdal2tiles' tiles; without gdal2tiles there
#                 is nothing to convert) into a 256-sample JPEG viewer cache of levels 1..zmax.
# Prints tiles per second of both, the ratio and the peak resident memory of both. Each side runs
# BENCH_RUNS times (default 3) and its best run counts.
set -eu

here=$(dirname "$0")
. "$here/benchlib.sh"
build=${1:-build/release}
work=${2:-/tmp/ovbench-imagecache-threads}
size=${3:-8192}
roads="$build/bin/bench_roads"
maker="$build/bin/bench_import"
for p in "$roads" "$maker"; do
    [ -x "$p" ] || { echo "no $p: build the bench_roads and bench_import targets first" >&2; exit 1; }
done
mkdir -p "$work"
world="$work/world.tif"
merc="$work/merc-$size.tif"
zmax=$(echo "$size" | awk '{ z = 0; while (256 * 2 ^ (z + 1) <= $1) z++; print z }')
[ -f "$world" ] || "$maker" make "$world" "$size" "$((size / 2))"
if [ ! -f "$merc" ]; then
    gdalwarp -q -t_srs EPSG:3857 -te -20037508.34 -20037508.34 20037508.34 20037508.34 -ts "$size" "$size" \
        -r bilinear "$world" "$merc"
fi
echo "Web-Mercator source $size x $size, zooms 0..$zmax, $(nproc) cores"
peer=$(bench_gdal2tiles)
google="$work/google"

# gdal2tiles' TMS tiles (z/x/y.png, y from the south) as a Google-layout cache (z/yyyy/yyyy_xxxx.png,
# rows from the north), by hard links.
make_google() {
    rm -rf "$google"
    (cd "$1" && find . -name '*.png') | while read -r f; do
        set -- $(echo "$f" | awk -F/ '{ sub(/\.png$/, "", $4); print $2, $3, $4 }')
        row=$(( (1 << $1) - 1 - $3 ))
        dir=$(printf "%s/%d/%.4d" "$google" "$1" "$row")
        mkdir -p "$dir"
        ln -f "$g2tout/$f" "$(printf "%s/%.4d_%.4d.png" "$dir" "$row" "$2")"
    done
}

g2tout="$work/g2t"
clear_g2t() { rm -rf "$g2tout"; }
for n in $(bench_thread_counts); do
    if [ -n "$peer" ]; then
        set -- $(bench_timed_best clear_g2t $peer -q -p mercator -r bilinear --processes="$n" -z "0-$zmax" "$merc" "$g2tout")
        secs=$1
        peak=$2
        tiles=$(find "$g2tout" -name '*.png' | wc -l)
        theirs=$(echo "$tiles $secs" | awk '{ printf "%.1f", $1 / $2 }')
        echo "N=$n gdal2tiles: tiles $tiles  $secs s  $theirs tiles/s  peak RSS $(echo "$peak" | awk '{ printf "%.1f", $1 / 1024 }') MiB (largest process)"
        [ -d "$google" ] || make_google "$g2tout"
    else
        echo "gdal2tiles: not installed (apt-get install python3-gdal gdal-bin)"
        theirs=0
    fi
    if [ ! -d "$google" ]; then
        echo "N=$n ours: no Google-layout source without gdal2tiles' tiles"
        continue
    fi
    line=$(bench_best_line tiles/s env OV_NUM_THREADS="$n" "$roads" image-cache "$google" png 1 "$zmax" "$work/ours-$n")
    echo "N=$n ours:       $line"
    echo "N=$n ratio:      $(bench_ratio "$(bench_field "$line" "tiles/s")" "$theirs") x"
done
