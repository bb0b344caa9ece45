#!/usr/bin/env bash
# Writes the sample's golden pictures (tests/golden/*.png) again from the current build:
# the same headless run on the stepped clock that the golden test makes (320 x 180, one
# frame a second, -auto). Run it when the look of the sample changes on purpose, look at the
# pictures, and commit them with the change.
#   scripts/bless-golden.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cmake --build "$build" --target demoplayer
list="$root/tests/golden/goldens.txt"
last=0
while read -r second file; do
  case "$second" in ''|'#'*) continue ;; esac
  (( second > last )) && last=$second
done < "$list"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$root/sample" && "$build/demoplayer" --headless --quiet --capture "$tmp" --capture-size 320x180 \
  --capture-fps 1 --frames $((last + 1)) -auto)
while read -r second file; do
  case "$second" in ''|'#'*) continue ;; esac
  cp "$tmp/$(printf 'frame_%05d.png' "$second")" "$root/tests/golden/$file"
  echo "tests/golden/$file: second $second"
done < "$list"
