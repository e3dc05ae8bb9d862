#!/usr/bin/env bash
# Sets up and builds the VST3 plug-in and the standalone app (Release, nothing else, in build-release), installs the
# plug-in into ~/.vst3 and starts the app. The tests build apart, in build/, through scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/lib.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBEXIL_TESTS=OFF -DBEXIL_BENCH=OFF >/dev/null
cmake --build build-release -j "$jobs" --target Bexil_VST3 Bexil_Standalone

# A Release build carries no debug information; stripping also drops the symbol table the host has no use for.
bundle=build-release/Bexil_artefacts/Release/VST3/Bexil.vst3
installed=$HOME/.vst3/Bexil.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$installed"
cp -r "$bundle" "$installed"
find "$installed" -name '*.so' -exec strip --strip-unneeded {} +
echo "Installed the VST3 plug-in: $installed ($(du -sh "$installed" | cut -f1))"

app=$PWD/build-release/Bexil_artefacts/Release/Standalone/Bexil
echo "The standalone app: $app"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display here, so the app can't open its window: start it from a desktop session."
    exit 0
fi
exec "$app"
