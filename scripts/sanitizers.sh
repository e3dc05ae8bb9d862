#!/usr/bin/env bash
# Builds the engine and state code alone under AddressSanitizer/UBSan (with the fuzz targets) and under
# ThreadSanitizer, and runs their tests. Neither build compiles the plug-in formats or the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${BEXIL_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBEXIL_CORE_ONLY=ON -DBEXIL_BENCH=OFF -DBEXIL_FUZZ=ON -DBEXIL_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=0 \
    scripts/ctest.sh ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Each fuzz target runs for a bounded time from its seed corpus.
for target in build-asan/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="fuzz/corpus/${name#fuzz_}"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "Fuzzing $name for ${BEXIL_FUZZ_SECONDS:-60} s"
    # UBSan only reports and carries on unless told to stop, which would let a fuzzing run pass over a finding.
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=0 \
        "$target" "$work" -max_total_time="${BEXIL_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 \
        -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 >"$work.log" 2>&1 || { tail -n 60 "$work.log"; exit 1; }
    tail -n 5 "$work.log"
    rm -f "$work.log"
    rm -rf "$work"
done

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBEXIL_CORE_ONLY=ON -DBEXIL_BENCH=OFF -DBEXIL_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target bexil_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    scripts/ctest.sh ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Stress'
