# Sourced by the benchmark scripts that compare with gdal2tiles: sets g2t (the gdal2tiles script)
# and py (a Python that has GDAL's bindings), or says why there is no comparison and ends the
# calling script with success.
g2t=$(command -v gdal2tiles.py || command -v gdal2tiles || true)
py=""
for p in /usr/bin/python3 python3; do
    if command -v "$p" >/dev/null 2>&1 && "$p" -c "from osgeo import gdal" 2>/dev/null; then
        py=$p
        break
    fi
done
if [ -z "$g2t" ] || [ -z "$py" ]; then
    echo "gdal2tiles: not installed (apt-get install python3-gdal gdal-bin); no comparison"
    exit 0
fi
