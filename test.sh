#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# into build/, and runs every test through ctest while the fuzz targets build with clang into
# build-fuzz/; then runs each fuzz target briefly on its seeds and new inputs.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
# Under CI the test build carries line tables only (-g1): enough for every sanitizer report and
# stack trace, and a good deal quicker to compile and link than full debug information. CI leaves
# the benchmarks out of the sanitizer build: none of them runs here, their figures mean something
# only in an optimised build, and they are an eighth of its compile time.
debug_flags=-g
bench=ON
if [[ -n "${CI:-}" ]]; then
    debug_flags=-g1
    bench=OFF
fi
# Both builds compile the libraries in batches (GNZELTO_UNITY_BUILD, cmake/BuildSpeed.cmake).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGNZELTO_SANITIZE=ON -DGNZELTO_WERROR=ON \
    -DGNZELTO_UNITY_BUILD=ON -DGNZELTO_BUILD_BENCH="$bench" \
    -DCMAKE_CXX_FLAGS_DEBUG="$debug_flags" -DCMAKE_C_FLAGS_DEBUG="$debug_flags"
cmake --build build -j "$jobs"
# The fuzz build (clang, build-fuzz/) compiles at the lowest priority while the tests run, on the
# processor time they leave while they wait on their servers and database clusters; its output
# goes to build-fuzz/build.log and is shown when it fails.
mkdir -p build-fuzz
(
    renice -n 19 -p "$BASHPID" >/dev/null
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGNZELTO_FUZZ=ON \
        -DGNZELTO_WERROR=ON -DGNZELTO_BUILD_TESTS=OFF -DGNZELTO_BUILD_BENCH=OFF \
        -DGNZELTO_UNITY_BUILD=ON
    cmake --build build-fuzz -j "$jobs" --target fuzzers
) >build-fuzz/build.log 2>&1 &
fuzz_build=$!

# Two more tests than cores: many of them spend part of their time waiting on a server or a database
# cluster of their own, and the cores would otherwise stand idle.
tests=0
(cd build && ctest --output-on-failure -j "$((jobs + 2))" --timeout 600) || tests=$?
fuzz=0
wait "$fuzz_build" || fuzz=$?
if [[ $fuzz -ne 0 ]]; then
    cat build-fuzz/build.log
    echo "test.sh: the fuzz build failed" >&2
fi
if [[ $tests -ne 0 || $fuzz -ne 0 ]]; then
    exit 1
fi
(cd build-fuzz && ctest --output-on-failure -j "$jobs")
