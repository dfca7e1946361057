#!/usr/bin/env bash
# Takes docs/screenshot.png (or the path given): kavlon talking to the demo device, on a
# virtual X display (xvfb-run) when there is one, else on Qt's offscreen platform. The
# program grabs its own window (KAVLON_SCREENSHOT) after a few seconds and closes.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/screenshot.png}")
build=${KAVLON_BUILD:-build}
[ -x "$build/kavlon" ] || tools/build.sh "$build"
mkdir -p "$(dirname "$out")"
rm -f "$out"

program=(env KAVLON_COM1={dev} KAVLON_SCREENSHOT="$out" KAVLON_SCREENSHOT_DELAY_MS=4000
         "$build/kavlon" --defaults)
device=(tools/demo_device.py --period 0.3 --)
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1024x768x24" "${device[@]}" "${program[@]}"
else
  QT_QPA_PLATFORM=offscreen "${device[@]}" "${program[@]}"
fi
[ -s "$out" ] || { echo "screenshot: no picture was taken" >&2; exit 1; }
echo "screenshot: $out"
