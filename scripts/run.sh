#!/usr/bin/env bash
# Sets up and builds Bexil, installs the VST3 bundle into ~/.vst3 and starts the standalone app.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

bundle=build/Bexil_artefacts/RelWithDebInfo/VST3/Bexil.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Bexil.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed the VST3 plug-in: $HOME/.vst3/Bexil.vst3"

app=build/Bexil_artefacts/RelWithDebInfo/Standalone/Bexil
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display here, so the standalone app can't open its window."
    echo "Run it from a desktop session: $app"
    echo "(or under a virtual display: xvfb-run -a $app)"
    exit 0
fi
exec "$app"
