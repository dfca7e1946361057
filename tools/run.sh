#!/usr/bin/env bash
# Sets up, builds and starts kavlon.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh build
exec build/kavlon "$@"
