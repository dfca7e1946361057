#!/usr/bin/env bash
# Sets up, builds the kavlon program (only it, not the tests) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
KAVLON_TARGET=kavlon tools/build.sh build
exec build/kavlon "$@"
