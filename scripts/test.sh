#!/usr/bin/env bash
# Sets up, builds and runs every test: the main build (unit, processor, editor and host tests), then the sanitizer
# builds and a bounded fuzzing run. Ends with one line that says what ran in each build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
scripts/build.sh
source scripts/lib.sh
export BEXIL_TEST_SUMMARY
BEXIL_TEST_SUMMARY=$(mktemp)

# Each build's tests once, skips apart from passes; the fuzz targets generically, whatever their number.
summarise() {
    local status=$?
    awk -v status="$status" '
        $1 == "tests" {
            line = $2 ": " $3 " passed"
            if ($4 > 0) line = line ", " $4 " failed"
            if ($5 > 0) line = line ", " $5 " skipped"
            parts[++n] = line
            failed += $4
        }
        $1 == "fuzz" { targets++; inputs += $3; if ($4 > 0) { findings++; found = found " " $2 } }
        END {
            if (targets > 0)
                parts[++n] = "fuzzing: " targets " target" (targets == 1 ? "" : "s") ", " inputs " inputs, " \
                    (findings > 0 ? findings " finding" (findings == 1 ? "" : "s") " (" substr(found, 2) ")" : "no finding")
            line = ""
            for (i = 1; i <= n; ++i) line = line (i > 1 ? "; " : "") parts[i]
            if (status != 0 && failed == 0 && findings == 0) line = line (n > 0 ? "; " : "") "stopped by an error"
            print "tests: " (line == "" ? "none ran" : line)
        }' "$BEXIL_TEST_SUMMARY"
    rm -f "$BEXIL_TEST_SUMMARY"
    exit "$status"
}
trap summarise EXIT

# Tests that open windows need a display; give them a virtual one when there is none.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    scripts/ctest.sh main xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure -j "$jobs"
else
    scripts/ctest.sh main ctest --test-dir build --output-on-failure -j "$jobs"
fi

# The render loops take the widest vectors the processor has. The engine's tests of the voices and the pads run again
# at each narrower width, so that every variant that may run on a user's machine runs here too.
for vectors in avx2 sse2; do
    BEXIL_VECTORS=$vectors scripts/ctest.sh "main/$vectors" ctest --test-dir build --output-on-failure -j "$jobs" \
        -R '^(AnalogVoice|BlepSquare|BlockSizeInvariance|PadEngine|PadEngineStress|RenderLoop|RealTime|UserSamplePads|VectorMath)\.'
done

if [ "${BEXIL_SKIP_SANITIZERS:-0}" != "1" ]; then
    scripts/sanitizers.sh
fi
