#!/usr/bin/env bash
# Runs the standalone app under a virtual display and writes PNGs of the editor into <build-dir>/screenshots: the four
# looks at 100 % and the first look at 75 % and 150 %. Needs a built app (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 tests/app/screenshots.py "${1:-build}" "${@:2}"
