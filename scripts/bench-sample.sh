#!/usr/bin/env bash
# Measures the whole sample demo at 1280 x 720, headless on the stepped clock: frames per
# second, CPU time per frame, and (when perf is installed) how the CPU time splits between
# our own code and the GL driver (Mesa's llvmpipe: its JIT code, LLVM, swrast_dri, and the
# kernel time of its threads).
#   scripts/bench-sample.sh [BUILD_DIR] [STEP_MS]      (defaults: build, 250)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
step="${2:-250}"
frames=$(( 80000 / step + 1 ))
cmake --build "$build" --target demoplayer
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$root/sample"
run=("$build/demoplayer" --headless --quiet --step "$step" --frames "$frames" -auto)
if command -v perf >/dev/null && perf record -q -o "$tmp/probe" -- true >/dev/null 2>&1; then
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" perf record -q -F 199 -o "$tmp/perf.data" -- "${run[@]}" >/dev/null 2>&1
  perf report -i "$tmp/perf.data" --sort dso --stdio 2>/dev/null | grep '%' > "$tmp/dso" || true
else
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" "${run[@]}" >/dev/null 2>&1
fi
read -r wall user sys < "$tmp/time"
awk -v w="$wall" -v u="$user" -v s="$sys" -v f="$frames" 'BEGIN {
  printf "frames %d, wall %.1f s: %.2f frames/s, CPU %.1f ms/frame (user %.1f, system %.1f; all threads)\n",
         f, w, f / w, (u + s) * 1000 / f, u * 1000 / f, s * 1000 / f }'
if [ -s "$tmp/dso" ]; then
  echo "CPU samples by shared object:"
  sed 's/^/  /' "$tmp/dso"
  awk -v u="$user" -v s="$sys" -v f="$frames" '
    /demoplayer|libstdc\+\+|libc\.so|libm\.so|libSDL|libsndfile|libvorbis|libogg|libfreetype|libz/ { own += $1 }
    END { printf "outside the GL driver: %.1f%% of the samples, about %.2f ms of CPU per frame\n", own, own / 100 * (u + s) * 1000 / f }' "$tmp/dso"
fi
