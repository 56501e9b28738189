#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# into build/, and runs every test through ctest; then builds the fuzz targets with clang into
# build-fuzz/ and runs each one briefly on its seeds and new inputs.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGNZELTO_SANITIZE=ON -DGNZELTO_WERROR=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGNZELTO_FUZZ=ON \
    -DGNZELTO_WERROR=ON -DGNZELTO_BUILD_TESTS=OFF -DGNZELTO_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzzers
(cd build-fuzz && ctest --output-on-failure -j "$jobs")
