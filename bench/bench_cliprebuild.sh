#!/bin/sh
# Pyramid clip and rebuild speed on one thread and on every core.
#
#   bench/bench_cliprebuild.sh [build-dir] [work-dir] [image pixels] [dem pixels]
#
# Makes an image pyramid (default from an 8192 x 8192 raster) and a terrain pyramid (default
# 4096 x 4096 posts) with bench_cliprebuild, then for N = 1 and N = all cores runs each road
# (OV_NUM_THREADS=N) and prints its records per second and peak resident memory. The outputs of
# every N must be the same bytes as those of N = 1; the script says so. No peer tool clips or
# rebuilds a pyramid file of ours, so there is no peer column.
set -eu

here=$(dirname "$0")
. "$here/benchlib.sh"
build=${1:-build/release}
work=${2:-/tmp/ovbench-cliprebuild}
image=${3:-8192}
dem=${4:-4096}
prog="$build/bin/bench_cliprebuild"
[ -x "$prog" ] || { echo "no $prog: build the bench_cliprebuild target first" >&2; exit 1; }
mkdir -p "$work"
stamp="$work/made-$image-$dem"
if [ ! -f "$stamp" ]; then
    echo "making the source pyramids in $work"
    rm -f "$work"/made-*
    "$prog" make "$work" "$image" "$dem"
    touch "$stamp"
fi
echo "image raster $image x $image, DEM $dem x $dem, $(nproc) cores"
for road in clip-rect clip-polygon terrain-rect terrain-polygon rebuild; do
    first=""
    for n in $(bench_thread_counts); do
        out="$work/$road-$n.vrp"
        line=$(OV_NUM_THREADS=$n "$prog" "$road" "$work" "$out")
        same=""
        if [ -z "$first" ]; then
            first=$out
        elif cmp -s "$first" "$out"; then
            same="  (same bytes as N=1)"
        else
            same="  (DIFFERENT bytes from N=1)"
        fi
        echo "N=$n $line$same"
    done
done
