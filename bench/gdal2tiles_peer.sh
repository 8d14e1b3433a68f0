# Sourced by the benchmark scripts that compare with gdal2tiles: sets g2t (the gdal2tiles script)
# and py (a Python that has GDAL's bindings), or says why there is no comparison and ends the
# calling script with success.
. "$(dirname "$0")/benchlib.sh"
set -- $(bench_gdal2tiles) "" ""
py=$1
g2t=$2
if [ -z "$g2t" ] || [ -z "$py" ]; then
    echo "gdal2tiles: not installed (apt-get install python3-gdal gdal-bin); no comparison"
    exit 0
fi
