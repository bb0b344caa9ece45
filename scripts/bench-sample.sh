#!/usr/bin/env bash
# Measures the sample demo section by section at 1280 x 720, headless on the stepped clock,
# at the full size and with the render scale on auto, then the speed of a 720p60 capture.
#
# Per section: frames per second and CPU time per frame (all threads, the GL driver's
# included) of the frame loop alone (loading left out), and, when perf can record, the share
# of the CPU samples outside the GL driver (Mesa's llvmpipe: its JIT code, LLVM, swrast_dri
# and the kernel time of its threads). With auto, the scale it ended the section at.
#   scripts/bench-sample.sh [BUILD_DIR] [STEP_MS] [CAPTURE_FRAMES]   (defaults: build, 100, 600)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
step="${2:-100}"
capture_frames="${3:-600}"
cmake --build "$build" --target demoplayer >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$root/sample"
player="$build/demoplayer"
config="$tmp/config.xml"

# name start end (seconds of the sample's timeline)
sections=(
  "title 0 8"
  "lit_room 8 16"
  "figures 16 24"
  "light_show 24 32"
  "glow 32 40"
  "depth_of_field 40 48"
  "god_rays 48 56"
  "particles 56 72"
  "cubicle 72 80"
  "arena 80 88"
  "end 88 96"
)

perf_ok=0
if command -v perf >/dev/null && perf record -q -o "$tmp/probe" -- true >/dev/null 2>&1; then perf_ok=1; fi

# config.xml of the sample with another start and end (the first of a key wins).
section_config() {
  sed -e "s|<start_time>[^<]*</start_time>|<start_time>$1</start_time>|" \
      -e "s|<end_time>[^<]*</end_time>|<end_time>$2</end_time>|" config.xml > "$config"
}

# Runs the player; prints "frames real cpu" of its frame loop, and the last auto scale.
loop_figures() {
  local log="$1"
  sed -n 's/.*frame loop ended after \([0-9]*\) frames at [0-9]* ms; real \([0-9.]*\) s, CPU \([0-9.]*\) s.*/\1 \2 \3/p' "$log" | tail -1
}

# Share of perf samples in our own code and the C/C++ runtime, not the driver's.
outside_driver() {
  perf report -i "$1" --sort dso --stdio 2>/dev/null | grep '%' |
    awk '/demoplayer|libstdc\+\+|libc\.so|libm\.so|libSDL|libsndfile|libvorbis|libogg|libfreetype|libz|libav|libx264|libsw/ { own += $1 }
         END { printf "%.1f%%", own }'
}

printf "%s: %d cores, load %s; step %d ms, 1280 x 720\n" "$(date -u +%Y-%m-%dT%H:%MZ)" "$(nproc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" "$step"
printf "%-15s %9s %11s %9s | %9s %11s %6s\n" "section" "fps" "CPU ms/fr" "outside" "auto fps" "CPU ms/fr" "scale"
for s in "${sections[@]}"; do
  read -r name start end <<< "$s"
  section_config "$start" "$end"
  run=("$player" --headless --quiet -v --step "$step" -auto "-config:$config")
  if [ "$perf_ok" = 1 ]; then
    perf record -q -F 199 -o "$tmp/perf.data" -- "${run[@]}" --render-scale 1 >/dev/null 2>"$tmp/native.log" || true
    share="$(outside_driver "$tmp/perf.data")"
  else
    "${run[@]}" --render-scale 1 >/dev/null 2>"$tmp/native.log" || true
    share="n/a"
  fi
  "${run[@]}" --render-scale auto >/dev/null 2>"$tmp/auto.log" || true
  read -r nf nr nc <<< "$(loop_figures "$tmp/native.log")"
  read -r af ar ac <<< "$(loop_figures "$tmp/auto.log")"
  scale="$(sed -n 's/.*render scale auto: \([0-9.]*\) .*/\1/p' "$tmp/auto.log" | tail -1)"
  awk -v n="$name" -v nf="$nf" -v nr="$nr" -v nc="$nc" -v sh="$share" -v af="$af" -v ar="$ar" -v ac="$ac" \
      -v sc="${scale:-1}" 'BEGIN {
    printf "%-15s %9.1f %11.1f %9s | %9.1f %11.1f %6s\n", n, nf / nr, nc * 1000 / nf, sh, af / ar, ac * 1000 / af, sc }'
done

# The first CAPTURE_FRAMES frames at 60 fps: drawn on the stepped clock alone, then captured.
sed -e "s|<start_time>[^<]*</start_time>|<start_time>0</start_time>|" config.xml > "$config"
/usr/bin/time -f "%e" -o "$tmp/play.time" "$player" --headless --quiet -auto --step 16 --frames "$capture_frames" \
  "-config:$config" >/dev/null 2>&1 || true
/usr/bin/time -f "%e" -o "$tmp/capture.time" "$player" --headless --quiet -auto "-config:$config" \
  --capture "$tmp/capture.mp4" --capture-size 1280x720 --capture-fps 60 --frames "$capture_frames" >/dev/null 2>&1 || true
awk -v f="$capture_frames" -v p="$(tail -1 "$tmp/play.time")" -v c="$(tail -1 "$tmp/capture.time")" 'BEGIN {
  printf "capture 720p60 of %d frames: %.1f s, %.2f frames/s; the same frames drawn without capture: %.1f s (%.2f frames/s); capture / drawing %.2f\n",
         f, c, f / c, p, f / p, c / p }'
