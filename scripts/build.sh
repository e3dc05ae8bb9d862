#!/usr/bin/env bash
# Configures and builds everything the tests need into build/: the plug-in, the app, the tests and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
