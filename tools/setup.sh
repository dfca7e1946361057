#!/usr/bin/env bash
# Installs the Debian packages Kavlon needs to build, run and test, when they are missing.
# The last line's are for the install and package checks (tests/install_check.sh,
# tools/package.sh, tests/package_check.sh), and ser2net the network-port tests' serial
# server (tests/network_test.cpp); the tests start their own, never the system's service.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          fonts-dejavu-core xvfb xauth python3 ccache libncurses-dev tmux
          desktop-file-utils appstream groff-base file dpkg-dev lintian ser2net lrzsz)
if [ "${KAVLON_FUZZ_TOOLS:-0}" = 1 ]; then packages+=(clang libclang-rt-dev); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
