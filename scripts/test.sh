#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a Release build and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/deps.sh
bash scripts/tools.sh || true
jobs=$(nproc)
export GDAL_PAM_ENABLED=NO

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DOV_WERROR=ON
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs")

# A separate host program against the installed tree: find_package, the umbrella header, linking.
rm -rf build/install build/host
cmake --install build/release --prefix "$here/build/install" > /dev/null
cmake -S examples/host -B build/host -DCMAKE_PREFIX_PATH="$here/build/install" > /dev/null
cmake --build build/host -j "$jobs" > /dev/null
./build/host/ovinstalledhost build/host

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=ON -DOV_BUILD_BENCH=OFF -DOV_WERROR=ON
cmake --build build/asan -j "$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  LSAN_OPTIONS=suppressions="$here/tests/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")

# A short fuzz pass (about 10 seconds a target) from the committed seeds, so that a reader that
# crashes on its own seeds or near them fails the run.
bash scripts/fuzz.sh 10
