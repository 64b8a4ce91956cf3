#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# fuzzing keel needs. Does nothing when they are all present.
set -euo pipefail

packages=(
  cmake make g++ pkg-config clang
  liblua5.1-0-dev libucl-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libclang-rt-14-dev
  libfuse3-dev fuse3
  libmimalloc-dev libinih-dev libphysfs-dev zip
  libsdl2-dev xvfb xauth xdotool xfonts-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null ||
    { echo "install-deps: run this as root (there is no sudo here) to install ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
