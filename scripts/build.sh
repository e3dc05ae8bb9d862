#!/usr/bin/env bash
# Configures and builds the plug-in, the app, the tests and the benchmarks into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${BEXIL_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
