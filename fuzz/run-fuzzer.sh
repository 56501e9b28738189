#!/usr/bin/env bash
# Runs one fuzz target for a while: first every seed of its committed corpus, then new inputs.
#   run-fuzzer.sh FUZZER SEEDS_DIR WORK_DIR SECONDS [libFuzzer options...]
# New inputs go to WORK_DIR/corpus (the committed seeds are never written); a crash, leak, hang
# or failed property leaves its input in WORK_DIR/findings/ and fails the run.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4
shift 4
mkdir -p "$work/corpus" "$work/findings"
exec "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$@" "$work/corpus" "$seeds"
