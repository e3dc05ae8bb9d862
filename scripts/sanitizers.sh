#!/usr/bin/env bash
# Builds the engine and state code alone under AddressSanitizer/UBSan (with the fuzz targets) and under
# ThreadSanitizer, and runs their tests and a bounded fuzzing run. Neither build compiles the plug-in formats or the
# editor. Each part runs even when another failed; exits non-zero when any did.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
status=0

if build_asan; then
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=0 \
        scripts/ctest.sh asan/ubsan ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
    # Each fuzz target runs for a bounded time from its seed corpus (scripts/fuzz.sh SECONDS for longer runs by hand).
    scripts/fuzz.sh "${BEXIL_FUZZ_SECONDS:-60}" || status=1
else
    build_failed asan/ubsan
    build_failed fuzzing
    status=1
fi

if cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DBEXIL_CORE_ONLY=ON -DBEXIL_BENCH=OFF -DBEXIL_SANITIZE=thread >/dev/null &&
    cmake --build build-tsan -j "$jobs" --target bexil_tests; then
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        scripts/ctest.sh tsan ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Stress' || status=1
else
    build_failed tsan
    status=1
fi
exit "$status"
