#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, with extra CMake flags
# after it). KAVLON_TARGET=<name> builds only that target and what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
if [ -n "${KAVLON_TARGET:-}" ]; then
  cmake --build "$dir" --target "$KAVLON_TARGET"
else
  cmake --build "$dir"
fi
