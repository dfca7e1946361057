#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the Debian package built and
# checked, then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target for a bounded time. Compiler warnings fail the builds. `--quick`
# runs only the normal build's suite.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh build -DKAVLON_WERROR=ON
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2)
if [ "${1:-}" != "--quick" ]; then
  tools/package.sh build-pkg
  tests/package_check.sh build-pkg/kavlon_*.deb
  tools/build.sh build-asan -DKAVLON_SANITIZE=ON -DKAVLON_WERROR=ON
  (cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
     UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)
  tools/fuzz.sh 60
fi
