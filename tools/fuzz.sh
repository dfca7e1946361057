#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# on) and runs each for a bounded time from its seed corpus. A finding fails the run and
# leaves its input as crash-* in fuzz-out/; keep it in fuzz/corpus/<target>/ once fixed.
# Usage: tools/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
KAVLON_FUZZ_TOOLS=1 tools/setup.sh
CC=clang CXX=clang++ tools/build.sh build-fuzz -DKAVLON_FUZZ=ON -DKAVLON_WITH_QT=OFF
mkdir -p fuzz-out
for target in pump; do
  work=$(mktemp -d)
  cp fuzz/corpus/$target/* "$work"/
  build-fuzz/fuzz/${target}_fuzz "$work" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix=fuzz-out/ -print_final_stats=1 2>&1 | tail -n 15
  rm -rf "$work"
done
