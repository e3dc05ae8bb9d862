#!/usr/bin/env bash
# Runs a ctest command line and adds its passed and failed counts to $BEXIL_TEST_SUMMARY (when set).
set -uo pipefail
log=$(mktemp)
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ -n "${BEXIL_TEST_SUMMARY:-}" ]; then
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
        echo "$((total - failed)) $failed" >>"$BEXIL_TEST_SUMMARY"
    fi
fi
rm -f "$log"
exit "$status"
