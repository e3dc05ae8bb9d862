#!/usr/bin/env bash
# Sets up, builds and runs every test: the main build (unit, processor and host tests), then the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
jobs=${BEXIL_JOBS:-$(nproc)}

# Tests that open windows need a display; give them a virtual one when there is none.
run() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
    else
        "$@"
    fi
}

run ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${BEXIL_SKIP_SANITIZERS:-0}" != "1" ]; then
    scripts/sanitizers.sh
fi
