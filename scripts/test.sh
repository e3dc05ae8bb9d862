#!/usr/bin/env bash
# Sets up, builds and runs every test: the main build (unit, processor, editor, host and app tests), its engine tests
# again at each narrower vector width, then the sanitizer builds and a bounded fuzzing run. Every phase runs even when
# an earlier one failed; only a build that fails leaves out the tests that need it. Ends with one line that says what
# ran in each phase and names what failed, and exits non-zero when anything did.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests || exit # nothing builds without its packages
source scripts/lib.sh
export BEXIL_TEST_SUMMARY
BEXIL_TEST_SUMMARY=$(mktemp)
status=0

# Each phase's tests once, skips apart from passes, failed tests by name (the first ten); the fuzz targets
# generically, whatever their number.
summarise() {
    local exit_status=$?
    awk -v status="$exit_status" '
        $1 == "tests" {
            line = $2 ": " $3 " passed"
            if ($4 > 0) {
                names = ""
                for (i = 6; i <= NF && i < 16; ++i) names = names (i > 6 ? ", " : "") $i
                if (NF >= 16) names = names " and " (NF - 15) " more"
                line = line ", " $4 " failed" (names != "" ? " (" names ")" : "")
            }
            if ($5 > 0) line = line ", " $5 " skipped"
            parts[++n] = line
            failed += $4
        }
        $1 == "build" { parts[++n] = $2 ": build failed"; failed++ }
        $1 == "stopped" { parts[++n] = $2 ": ctest stopped before counting"; failed++ }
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
    exit "$exit_status"
}
trap summarise EXIT

if scripts/build.sh; then
    # The tests that draw or load the plug-in get their virtual display from ctest itself (the "display" fixture).
    scripts/ctest.sh main ctest --test-dir build --output-on-failure -j "$jobs" || status=1

    # The render loops take the widest vectors the processor has. The engine's tests of the voices and the pads run
    # again at each narrower width, so that every variant that may run on a user's machine runs here too; they draw
    # nothing, so no display starts for them.
    for vectors in avx2 sse2; do
        BEXIL_VECTORS=$vectors scripts/ctest.sh "main/$vectors" ctest --test-dir build --output-on-failure -j "$jobs" \
            -FA '.*' -R '^(AnalogVoice|BlepSquare|BlockSizeInvariance|PadEngine|PadEngineStress|RenderLoop|RealTime|UserSamplePads|VectorMath)\.' ||
            status=1
    done
else
    build_failed main # and so the vector widths' runs too
    status=1
fi

if [ "${BEXIL_SKIP_SANITIZERS:-0}" != "1" ]; then
    scripts/sanitizers.sh || status=1
fi
exit "$status"
