#!/usr/bin/env bash
# Installs every Debian package the build, the player and the tests need.
# Idempotent: when everything is present it prints nothing and exits 0.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev libfuzzer-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 libegl1 libgles2
  libtinyxml2-dev zlib1g-dev libglm-dev libstb-dev
  glslang-dev glslang-tools libspirv-cross-c-shared-dev spirv-cross
  libsndfile1-dev libopenmpt-dev libvorbis-dev libmpg123-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 libglu1-mesa-dev libimgui-dev
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev
  libassimp-dev
  dpkg-dev file gzip groff-base man-db  # make deb (dpkg-shlibdeps), the manual page and its checks
  xvfb xdotool libx11-dev
  python3 util-linux
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
