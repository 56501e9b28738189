#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer into build/
# (everything but the benchmarks under CI), and runs every test through ctest; then builds the
# fuzz targets with clang into build-fuzz/ and runs each one briefly on its seeds and new inputs.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
# Under CI the sanitizer build is compiled by clang, with line tables only (-gline-tables-only):
# enough for every sanitizer report and stack trace. clang compiles the instrumented code in about
# half the processor time of g++, and the fuzz build below needs it anyway; every developer build
# (and ./test.sh without CI) stays on the default compiler, g++. CI leaves the benchmarks out of
# the sanitizer build: none of them runs here, their figures mean something only in an optimised
# build, and they are an eighth of its compile time.
compiler=()
debug_flags=-g
bench=ON
if [[ -n "${CI:-}" ]]; then
    compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    debug_flags=-gline-tables-only
    bench=OFF
fi
# Both builds compile the libraries in batches (GNZELTO_UNITY_BUILD, cmake/BuildSpeed.cmake).
cmake -S . -B build -G Ninja "${compiler[@]}" -DCMAKE_BUILD_TYPE=Debug -DGNZELTO_SANITIZE=ON \
    -DGNZELTO_WERROR=ON -DGNZELTO_UNITY_BUILD=ON -DGNZELTO_BUILD_BENCH="$bench" \
    -DCMAKE_CXX_FLAGS_DEBUG="$debug_flags" -DCMAKE_C_FLAGS_DEBUG="$debug_flags"
cmake --build build -j "$jobs"
# Two more tests than cores: many of them spend part of their time waiting on a server or a database
# cluster of their own, and the cores would otherwise stand idle.
(cd build && ctest --output-on-failure -j "$((jobs + 2))" --timeout 600)

# Under CI each fuzz target runs its seeds and then 5 s of new inputs (10 s otherwise): the run
# catches a regression on the committed inputs; long fuzzing is done apart (README.md, Fuzzing).
fuzz_seconds=10
if [[ -n "${CI:-}" ]]; then
    fuzz_seconds=5
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGNZELTO_FUZZ=ON \
    -DGNZELTO_WERROR=ON -DGNZELTO_BUILD_TESTS=OFF -DGNZELTO_BUILD_BENCH=OFF -DGNZELTO_UNITY_BUILD=ON \
    -DGNZELTO_FUZZ_SECONDS="$fuzz_seconds"
cmake --build build-fuzz -j "$jobs" --target fuzzers
(cd build-fuzz && ctest --output-on-failure -j "$jobs")
