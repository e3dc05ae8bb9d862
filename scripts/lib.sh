# Shared by the build and test scripts (sourced, not run).
jobs=${BEXIL_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

# The engine and state code under AddressSanitizer/UBSan, with the fuzz targets, in build-asan.
build_asan() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DBEXIL_CORE_ONLY=ON -DBEXIL_BENCH=OFF -DBEXIL_FUZZ=ON \
        -DBEXIL_SANITIZE=address,undefined >/dev/null &&
        cmake --build build-asan -j "$jobs"
}

# Notes in the test summary ($BEXIL_TEST_SUMMARY, when set) that the build of a phase failed, so its tests did not run.
build_failed() {
    if [ -n "${BEXIL_TEST_SUMMARY:-}" ]; then
        echo "build $1" >>"$BEXIL_TEST_SUMMARY"
    fi
}
