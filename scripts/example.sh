#!/usr/bin/env bash
# Builds the library and runs the example host on sample data that it makes itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/deps.sh
cmake -S . -B build/example -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF
cmake --build build/example -j "$(nproc)"
mkdir -p examples/out
./build/example/bin/ovexample examples/out
