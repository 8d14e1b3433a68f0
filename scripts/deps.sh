#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the examples need.
# This is the one place that holds the package list. clang with its runtime libraries (libFuzzer
# and the sanitizers, only recommended by clang) builds the fuzz targets (scripts/fuzz.sh).
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  libgdal-dev gdal-bin python3-gdal libproj-dev proj-data
  libjpeg62-turbo-dev libpng-dev libstb-dev zlib1g-dev libdeflate-dev
  libpugixml-dev libcurl4-openssl-dev
  libtinygltf-dev nlohmann-json3-dev
  libtbb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The glTF validator runs on Node.js; a machine may already have a Node.js with its own npm.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
