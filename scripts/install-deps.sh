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
  strace
  locales unicode-data python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null ||
      { echo "install-deps: run this as root (there is no sudo here) to install ${missing[*]}" >&2; exit 1; }
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The settings tests check that numbers keep their '.' under a locale whose
# decimal separator is ','.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "install-deps: generating the de_DE.UTF-8 locale"
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
