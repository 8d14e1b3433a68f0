#!/usr/bin/env bash
# Installs the Khronos glTF validator (npm package gltf-validator) under tools/ when it is missing.
# The model tests use it; they report when it cannot be had instead of passing silently.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -d "$here/tools/node_modules/gltf-validator" ]; then exit 0; fi
command -v npm >/dev/null 2>&1 || exit 1
mkdir -p "$here/tools"
(cd "$here/tools" && npm install --no-audit --no-fund --silent gltf-validator@2.0.0-dev.3.10 >/dev/null 2>&1) || {
  echo "gltf-validator could not be installed; the model validation tests will say so"; exit 1; }
