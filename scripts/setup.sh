#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# `scripts/setup.sh fuzz` adds what the fuzz build needs (clang and its libFuzzer).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  lld  # links in a quarter of the time GNU ld takes
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libstb-dev
  fonts-dejavu-core  # the TrueType source of the UI's sample font
  netpbm  # TGA and BMP files written by another program, for the texture tests
  libsdl2-dev
  xvfb  # a display without a window manager, for the full-screen window test
  libembree-dev
  libosmesa6-dev  # Mesa's llvmpipe, drawn beside the software device in the fill benchmark
  libbullet-dev   # the physics benchmarks' peer
  libglm-dev      # the animation sampling benchmark's peer (headers only)
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev  # movies
  clang-format
)
for group in "$@"; do
  case "$group" in
    fuzz) packages+=(clang libclang-rt-dev) ;;  # -DVANTREL_FUZZ=ON builds with clang's libFuzzer
    *) echo "setup.sh: unknown group $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
