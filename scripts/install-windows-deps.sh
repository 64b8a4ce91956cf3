#!/usr/bin/env bash
# Installs what the Windows cross build needs: the mingw-w64 i686 toolchain,
# Wine to run the 32-bit test executables, zlib built for mingw, and the
# tools and deb-src entries to fetch the UCL and Lua 5.1 source packages.
# Runs as root; does nothing when everything is already present.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

PACKAGES=(g++-mingw-w64-i686 wine wine32 libz-mingw-w64-dev dpkg-dev googletest cmake pkg-config make)
SRC_LIST=/etc/apt/sources.list.d/keel-deb-src.sources
DEB822=/etc/apt/sources.list.d/debian.sources

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
    local p
    for p in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
            echo "$p"
        fi
    done
}

# Writes a deb-src twin of every stanza of the deb822 source file, so that
# `apt-get source` finds the same suites the binaries come from.
write_deb_src() {
    [ -f "$SRC_LIST" ] && return 1
    [ -f "$DEB822" ] || { echo "no $DEB822: add deb-src entries by hand" >&2; return 1; }
    if grep -Eq '^Types:.*deb-src' "$DEB822"; then return 1; fi
    awk '/^Types:/ { print "Types: deb-src"; next } /^#/ { next } { print }' "$DEB822" \
        | as_root tee "$SRC_LIST" >/dev/null
    return 0
}

set_posix_threads() {
    local tool
    for tool in gcc g++; do
        local posix=/usr/bin/i686-w64-mingw32-$tool-posix
        [ -x "$posix" ] || continue
        if [ "$(readlink -f /etc/alternatives/i686-w64-mingw32-$tool 2>/dev/null)" != "$(readlink -f "$posix")" ]; then
            as_root update-alternatives --set i686-w64-mingw32-$tool "$posix" >/dev/null
        fi
    done
}

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    need_update=1
fi
if write_deb_src; then need_update=1; fi

missing=$(missing_packages)
if [ -n "$missing" ]; then need_update=1; fi
# apt-get source needs the deb-src lists even when no package is missing.
if ! ls /var/lib/apt/lists/*_source_Sources* >/dev/null 2>&1; then need_update=1; fi

if [ "$need_update" -eq 1 ]; then
    as_root apt-get update -qq
fi
if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    as_root apt-get install -y -qq --no-install-recommends $missing
fi

set_posix_threads
