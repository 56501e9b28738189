#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer into build/
# (everything but the benchmarks under CI), and runs every test through ctest; builds the fuzz
# targets with clang into build-fuzz/ (under CI beside the tests, at idle priority) and runs each
# one briefly on its seeds and new inputs.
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

# Under CI each fuzz target runs its seeds and then 5 s of new inputs (10 s otherwise): the run
# catches a regression on the committed inputs; long fuzzing is done apart (README.md, Fuzzing).
fuzz_seconds=10
if [[ -n "${CI:-}" ]]; then
    fuzz_seconds=5
fi
build_fuzzers() {
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGNZELTO_FUZZ=ON \
        -DGNZELTO_WERROR=ON -DGNZELTO_BUILD_TESTS=OFF -DGNZELTO_BUILD_BENCH=OFF \
        -DGNZELTO_UNITY_BUILD=ON -DGNZELTO_FUZZ_SECONDS="$fuzz_seconds"
    cmake --build build-fuzz -j "$jobs" --target fuzzers
}
# Under CI the fuzz build runs beside the tests at the idle scheduling class (chrt --idle): it
# takes only the processor time the tests leave while they wait on their servers and database
# clusters, and never a test's. Its output is shown once the tests are done.
fuzz_build=
if [[ -n "${CI:-}" ]]; then
    fuzz_log=$(mktemp)
    # In a process group of its own (setsid), so that a failed test run stops all of it.
    setsid chrt --idle 0 bash -c "set -euo pipefail; $(declare -f build_fuzzers); \
        jobs=$jobs fuzz_seconds=$fuzz_seconds build_fuzzers" >"$fuzz_log" 2>&1 &
    fuzz_build=$!
    trap '[[ -n "$fuzz_build" ]] && kill -- "-$fuzz_build" 2>/dev/null; true' EXIT
fi
# Two more tests than cores: many of them spend part of their time waiting on a server or a database
# cluster of their own, and the cores would otherwise stand idle.
(cd build && ctest --output-on-failure -j "$((jobs + 2))" --timeout 600)

if [[ -n "$fuzz_build" ]]; then
    fuzz_status=0
    wait "$fuzz_build" || fuzz_status=$?
    fuzz_build=
    cat "$fuzz_log"
    rm -f "$fuzz_log"
    if [[ $fuzz_status -ne 0 ]]; then
        echo "the fuzz build failed" >&2
        exit "$fuzz_status"
    fi
else
    build_fuzzers
fi
(cd build-fuzz && ctest --output-on-failure -j "$jobs")
