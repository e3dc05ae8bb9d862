#!/usr/bin/env bash
# Draws every factory sample (waveform and spectrogram, labelled) into one PNG: <build dir>/factory-samples.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target sample-picture
