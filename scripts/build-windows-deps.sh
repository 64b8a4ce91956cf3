#!/usr/bin/env bash
# Cross-builds the library's dependencies for 32-bit Windows (mingw-w64 i686)
# into PREFIX: UCL and Lua 5.1 from Debian's source packages (with Debian's
# patches), GoogleTest from /usr/src/googletest. zlib comes from the
# libz-mingw-w64-dev package. Each dependency is skipped when its marker in
# PREFIX exists; delete PREFIX (or PREFIX/.built-*) to rebuild.
#
# usage: build-windows-deps.sh PREFIX
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 PREFIX" >&2
    exit 2
fi

HOST=i686-w64-mingw32
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOLCHAIN="$ROOT/cmake/toolchains/mingw-w64-i686.cmake"
mkdir -p "$1"
PREFIX="$(cd "$1" && pwd)"
WORK="$PREFIX/_build"
JOBS="$(nproc 2>/dev/null || echo 2)"

pick_tool() {
    if command -v "$HOST-$1-posix" >/dev/null 2>&1; then echo "$HOST-$1-posix"; else echo "$HOST-$1"; fi
}
CC="$(pick_tool gcc)"
CXX="$(pick_tool g++)"
AR="$HOST-ar"
RANLIB="$HOST-ranlib"

log() { echo "== build-windows-deps: $*"; }

# Fetches and unpacks a Debian source package into WORK/NAME (patches applied
# by dpkg-source) and prints the unpacked folder.
fetch_source() {
    local name=$1 dir="$WORK/$1"
    if [ ! -f "$dir/.unpacked" ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
        (cd "$dir" && apt-get source -qq "$name" >&2)
        touch "$dir/.unpacked"
    fi
    find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

build_ucl() {
    local marker="$PREFIX/.built-ucl"
    if [ -f "$marker" ]; then log "ucl: present"; return; fi
    log "ucl: building"
    local src
    src="$(fetch_source ucl)"
    # config.sub/config.guess of UCL 1.03 predate the w64 vendor.
    for f in config.sub config.guess; do
        if [ -f "/usr/share/misc/$f" ]; then
            find "$src" -name "$f" -exec cp "/usr/share/misc/$f" {} \;
        fi
    done
    (
        cd "$src"
        make distclean >/dev/null 2>&1 || true
        # The old ACC checks of UCL reject newer C dialects; gnu89 is what the code was written for.
        ./configure --host="$HOST" --disable-shared --enable-static --prefix="$PREFIX" \
            CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="-O2 -std=gnu89 -fno-strict-aliasing" >configure.out 2>&1 \
            || { tail -n 40 configure.out; cat config.log | tail -n 60; exit 1; }
        make -j"$JOBS" >make.out 2>&1 || { tail -n 60 make.out; exit 1; }
        make install >install.out 2>&1 || { tail -n 40 install.out; exit 1; }
    )
    test -f "$PREFIX/lib/libucl.a"
    test -f "$PREFIX/include/ucl/ucl.h"
    touch "$marker"
}

# Lua's library sources built as C++, so that a Lua error unwinds C++ frames
# (the same choice as Debian's lua5.1-c++ library). Debian's patched luaconf.h
# keeps the API functions extern "C", so lua.hpp and plain lua.h both link.
build_lua() {
    # The marker names the build flavour: Lua's C API is marked for export
    # (LUA_BUILD_AS_DLL) so that keel.dll, which carries it, exports it.
    local marker="$PREFIX/.built-lua5.1-c++-dllapi"
    if [ -f "$marker" ]; then log "lua5.1: present"; return; fi
    log "lua5.1: building as C++"
    local src obj version
    src="$(fetch_source lua5.1)"
    obj="$WORK/lua5.1-obj"
    rm -rf "$obj"
    mkdir -p "$obj" "$PREFIX/lib/pkgconfig" "$PREFIX/include/lua5.1"
    # Built as C++, the exported API must keep C linkage as well, like the
    # rest of the C++ build of Lua.
    sed -i 's/^#define LUA_API __declspec(dllexport)$/#define LUA_API extern "C" __declspec(dllexport)/' \
        "$src/src/luaconf.h"
    grep -q 'extern "C" __declspec(dllexport)' "$src/src/luaconf.h" ||
        { echo "lua5.1: luaconf.h has no export line to mark" >&2; exit 1; }
    local c name
    for c in "$src"/src/*.c; do
        name="$(basename "$c" .c)"
        # lua.c and luac.c are the stand-alone programs; print.c belongs to luac.
        case "$name" in lua|luac|print) continue ;; esac
        "$CXX" -x c++ -O2 -DLUA_BUILD_AS_DLL -c "$c" -o "$obj/$name.o"
    done
    rm -f "$PREFIX/lib/liblua5.1-c++.a"
    "$AR" rcs "$PREFIX/lib/liblua5.1-c++.a" "$obj"/*.o
    "$RANLIB" "$PREFIX/lib/liblua5.1-c++.a"
    local h
    for h in lua.h luaconf.h lualib.h lauxlib.h lua.hpp; do
        if [ -f "$src/src/$h" ]; then cp "$src/src/$h" "$PREFIX/include/lua5.1/"
        elif [ -f "$src/etc/$h" ]; then cp "$src/etc/$h" "$PREFIX/include/lua5.1/"
        elif [ "$h" != lua.hpp ]; then echo "missing $h" >&2; exit 1
        fi
    done
    version="$(sed -n 's/^#define LUA_RELEASE[^"]*"Lua \([0-9.]*\)".*/\1/p' "$src/src/lua.h")"
    cat >"$PREFIX/lib/pkgconfig/lua5.1-c++.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include/lua5.1

Name: Lua
Description: Lua 5.1 language engine, compiled as C++ (static, $HOST)
Version: ${version:-5.1}
Libs: -L\${libdir} -llua5.1-c++
Cflags: -I\${includedir}
PC
    touch "$marker"
}

build_gtest() {
    local marker="$PREFIX/.built-googletest"
    if [ -f "$marker" ]; then log "googletest: present"; return; fi
    log "googletest: building"
    local src=/usr/src/googletest bld="$WORK/googletest"
    test -f "$src/CMakeLists.txt" || { echo "no $src: install the googletest package" >&2; exit 1; }
    rm -rf "$bld"
    # gtest uses its Win32 locks on Windows; its pthread branch is for POSIX hosts.
    cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DKEEL_WINDOWS_DEPS="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON -DBUILD_SHARED_LIBS=OFF \
        >"$WORK/googletest-configure.out" 2>&1 || { tail -n 40 "$WORK/googletest-configure.out"; exit 1; }
    cmake --build "$bld" -j"$JOBS" >"$WORK/googletest-build.out" 2>&1 \
        || { tail -n 60 "$WORK/googletest-build.out"; exit 1; }
    cmake --install "$bld" >/dev/null
    test -f "$PREFIX/lib/libgtest.a" -a -f "$PREFIX/lib/libgtest_main.a" -a -f "$PREFIX/lib/libgmock.a"
    touch "$marker"
}

check_zlib() {
    test -f "/usr/$HOST/include/zlib.h" -a -f "/usr/$HOST/lib/libz.a" \
        || { echo "zlib for $HOST missing: install libz-mingw-w64-dev" >&2; exit 1; }
}

mkdir -p "$WORK"
check_zlib
build_ucl
build_lua
build_gtest
log "done: $PREFIX"
