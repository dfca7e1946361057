#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer
# on) and runs each from its seed corpus (fuzz/corpus/<target>/, copied: the seeds are not
# changed), sharing the seconds given between the targets. Every target runs even after
# another found something; a finding (a crash, a broken invariant, an input that runs
# longer than 10 s) fails the run and leaves its input as fuzz-out/<target>-crash-* (or
# -timeout-*, -leak-*) and the target's whole output in fuzz-out/<target>.log. Keep a
# finding's input in fuzz/corpus/<target>/ once it is fixed.
# Usage: tools/fuzz.sh [seconds for all targets together, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-60}
KAVLON_FUZZ_TOOLS=1 tools/setup.sh
CC=clang CXX=clang++ tools/build.sh build-fuzz -DKAVLON_FUZZ=ON -DKAVLON_WITH_QT=OFF
mkdir -p fuzz-out

# target:longest input in bytes. The history target needs room for a whole 5,000-unit
# history; the pump target builds a program and a pty per input, the others take
# thousands of inputs a second.
targets=(pump:4096 history:12288 swprintf:4096 path:4096 dcb:512)
each=$(( total / ${#targets[@]} ))
[ "$each" -ge 1 ] || each=1

failed=()
for entry in "${targets[@]}"; do
  target=${entry%%:*}
  maxLen=${entry##*:}
  work=$(mktemp -d)
  cp fuzz/corpus/"$target"/* "$work"/
  # The target's own temporary files (path_fuzz makes one per input) go to a folder in
  # memory where there is one, removed afterwards even if the target was stopped. The
  # program keeps its settings there too, never in the user's own configuration, so no
  # input's switches reach another input, a later run or the user.
  scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
  echo "== ${target}_fuzz: ${each} s"
  status=0
  TMPDIR="$scratch" XDG_CONFIG_HOME="$scratch" build-fuzz/fuzz/"${target}"_fuzz "$work" -max_total_time="$each" \
    -max_len="$maxLen" -timeout=10 -artifact_prefix="fuzz-out/${target}-" -print_final_stats=1 \
    >"fuzz-out/${target}.log" 2>&1 || status=$?
  rm -rf "$work" "$scratch"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "fuzz-out/${target}.log"
    failed+=("$target")
  else
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' \
      "fuzz-out/${target}.log" || tail -n 5 "fuzz-out/${target}.log"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs and logs in fuzz-out/)" >&2
  exit 1
fi
echo "fuzz: no findings"
