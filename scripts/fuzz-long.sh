#!/usr/bin/env bash
# Runs libFuzzer targets of build-fuzz/ for a while each, starting from their
# seed corpus, and prints one line per target: runs made, and whether it ended
# clean. A finding is kept as build-fuzz/findings/<target>/crash-*.
#   scripts/fuzz-long.sh [SECONDS] [TARGET...]   (default 600 s, every target)
set -u
seconds=${1:-600}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
status=0
for t in "${targets[@]}"; do
  bin="$build/fuzz/$t"
  if [ ! -x "$bin" ]; then
    echo "$t: not built in $build (make fuzz first)"
    status=1
    continue
  fi
  work=$(mktemp -d)
  findings="$build/findings/$t"
  mkdir -p "$findings"
  cp -r "$root/fuzz/corpus/$t/." "$work/" 2>/dev/null
  log="$build/findings/$t.log"
  # The seeds stay untouched; new inputs go to the scratch corpus only.
  (cd "$root/sample" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    "$bin" -max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1 "$work" >"$log" 2>&1)
  code=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $code -eq 0 ]; then
    echo "$t: ${runs:-?} runs in ${seconds} s, clean"
  else
    echo "$t: FAILED after ${runs:-?} runs (exit $code), see $log and $findings"
    status=1
  fi
  rm -rf "$work"
done
exit $status
