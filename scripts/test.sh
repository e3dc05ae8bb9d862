#!/usr/bin/env bash
# Sets up, builds and runs every test: the main build (unit, processor and host tests), then the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
jobs=${BEXIL_JOBS:-$(nproc)}
export BEXIL_TEST_SUMMARY
BEXIL_TEST_SUMMARY=$(mktemp)

# Tests that open windows need a display; give them a virtual one when there is none.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    scripts/ctest.sh xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure -j "$jobs"
else
    scripts/ctest.sh ctest --test-dir build --output-on-failure -j "$jobs"
fi

if [ "${BEXIL_SKIP_SANITIZERS:-0}" != "1" ]; then
    scripts/sanitizers.sh
fi

passed=$(awk '{p += $1} END {print p + 0}' "$BEXIL_TEST_SUMMARY")
failed=$(awk '{f += $2} END {print f + 0}' "$BEXIL_TEST_SUMMARY")
rm -f "$BEXIL_TEST_SUMMARY"
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
