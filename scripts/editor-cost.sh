#!/usr/bin/env bash
# Measures the CPU the standalone app uses with its editor open at 100 %, stopped and playing (see
# bench/editor_cost.py). Needs a built app (scripts/build.sh). Usage: scripts/editor-cost.sh [build-dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/editor_cost.py "${1:-build}" "${@:2}"
