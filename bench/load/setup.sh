#!/bin/sh
# Installs what the load harness (loadbench.py) needs on Debian 12: a private X server,
# xdotool (which also brings the XTEST library the probe keys use), tmux (picocom runs
# in it) and a C compiler for the pty shim. Run as root.
#
#   bench/load/setup.sh           the harness's tools
#   bench/load/setup.sh --peers   also the peer terminals, for a side-by-side sitting
#
# The peers (gtkterm, cutecom, putty, picocom) are never a dependency of the project:
# the harness runs those it finds and names the others.
set -eu
packages="python3 xvfb xdotool tmux gcc libc6-dev"
if [ "${1:-}" = --peers ]; then
  packages="$packages gtkterm cutecom putty picocom"
fi
apt-get update -qq
# --no-upgrade: what is installed already stays at its version (libc6-dev would otherwise
# pull a newer C library onto a machine that is in use).
# shellcheck disable=SC2086  # the list is split on purpose
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends --no-upgrade $packages
