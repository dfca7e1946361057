#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (Release) and runs them. Each figure is printed next
# to its yardstick from the same run; compare the ratio, not the absolute numbers.
# Extra arguments go to both benchmark programs, e.g. --benchmark_filter=Pump. It also
# builds the load harness's idle yardstick (bench/load/, bare-qt).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KAVLON_BENCH_DIR:-build-bench}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVLON_BENCH=ON >/dev/null
cmake --build "$dir" -j2 --target kavlon_bench kavlon_qt_bench kavlon_idle_window
"$dir/bench/kavlon_bench" "$@"
QT_QPA_PLATFORM=offscreen "$dir/bench/kavlon_qt_bench" "$@"
