#!/usr/bin/env bash
# Runs a ctest command line: scripts/ctest.sh <label> <command...>. When $BEXIL_TEST_SUMMARY names a file, adds one
# line to it: the label, the counts of passed, failed and skipped tests (a skipped test is not a pass), then the
# names of the failed tests.
set -uo pipefail
label=$1
shift
log=$(mktemp)
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ -n "${BEXIL_TEST_SUMMARY:-}" ]; then
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
        # ctest counts a skipped test among the passed ones and lists it apart as "(Skipped)"; the failed ones
        # follow "The following tests FAILED:", one a line, as "<number> - <name> (<how>)".
        skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log")
        names=$(sed -nE '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]+ - (.*) \([^)]*\)$/\1/p' "$log" |
            tr '\n' ' ')
        echo "tests $label $((total - failed - skipped)) $failed $skipped $names" >>"$BEXIL_TEST_SUMMARY"
    else
        echo "stopped $label" >>"$BEXIL_TEST_SUMMARY" # ctest itself failed before counting anything
    fi
fi
rm -f "$log"
exit "$status"
