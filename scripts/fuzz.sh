#!/usr/bin/env bash
# Runs every fuzz target in turn for a chosen time: scripts/fuzz.sh [seconds per target, default 60].
# Builds them first (AddressSanitizer/UBSan, in build-asan). Each target's corpus grows in
# build-asan/fuzz-corpus/<target> from the seeds in fuzz/corpus, so a later run goes on where this one stopped; a
# finding (crash, hang, leak of memory past the limits) is kept in build-asan/fuzz-findings and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
seconds=${1:-${BEXIL_FUZZ_SECONDS:-60}}
build_asan

findings=0
mkdir -p build-asan/fuzz-findings
for target in build-asan/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=build-asan/fuzz-corpus/$name
    seeds=fuzz/corpus/${name#fuzz_}
    mkdir -p "$corpus"
    log=build-asan/fuzz-findings/$name.log
    echo "Fuzzing $name for $seconds s"
    status=0
    # Leaks are not looked for (JUCE keeps pooled strings for good), so libFuzzer need not rerun inputs to find
    # them. A smaller quarantine lets freed memory be reused sooner: the state target allocates a lot per input, and
    # page faults on fresh memory were a third of its time; a use after free still shows within 16 MB of frees.
    # UBSan only reports and carries on unless told to stop, which would let a fuzzing run pass over a finding.
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16 "$target" "$corpus" $([ -d "$seeds" ] && echo "$seeds") \
        -max_total_time="$seconds" -detect_leaks=0 -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 \
        -print_final_stats=1 \
        -artifact_prefix="build-asan/fuzz-findings/$name-" >"$log" 2>&1 || status=$?
    inputs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
    rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$log" | tail -n 1)
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "$name: FINDING after ${inputs:-?} inputs; the input and the log are in build-asan/fuzz-findings"
        findings=$((findings + 1))
    else
        echo "$name: ${inputs:-0} inputs (${rate:-0} per second), no finding"
        rm -f "$log"
    fi
    if [ -n "${BEXIL_TEST_SUMMARY:-}" ]; then
        echo "fuzz $name ${inputs:-0} $([ "$status" -ne 0 ] && echo 1 || echo 0)" >>"$BEXIL_TEST_SUMMARY"
    fi
done
[ "$findings" -eq 0 ]
