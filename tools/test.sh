#!/usr/bin/env bash
# Sets up, builds and runs every test: first the normal build, then the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer (skip that with --quick).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh build
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)
if [ "${1:-}" != "--quick" ]; then
  tools/build.sh build-asan -DKAVLON_SANITIZE=ON
  (cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
     UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)
fi
