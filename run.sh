#!/usr/bin/env bash
# Installs what is needed, builds, and runs the menu host with the module on an embedded SQLite
# database. Without a display it runs under Xvfb and writes a screenshot of the window.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

# Reuse an existing build (for instance the sanitized one of ./test.sh) as it is configured.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j "$(nproc)"

exec ./scripts/run-demo.sh "$@"
