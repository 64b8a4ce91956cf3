#!/usr/bin/env bash
# Builds the library for 32-bit Windows with mingw-w64 and runs its tests
# under Wine: installs the toolchain and Wine, cross-builds the dependencies
# into build-windows/deps, configures and builds build-windows, runs ctest.
# Fails on any failure. Extra arguments go to the CMake configure step.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-windows"
DEPS="$BUILD/deps"
TOOLCHAIN="$ROOT/cmake/toolchains/mingw-w64-i686.cmake"
JOBS="$(nproc 2>/dev/null || echo 2)"

bash "$ROOT/scripts/install-windows-deps.sh"
bash "$ROOT/scripts/build-windows-deps.sh" "$DEPS"

# Only the cross-built .pc files; the host's would point at Linux libraries.
export PKG_CONFIG_LIBDIR="$DEPS/lib/pkgconfig"
export PKG_CONFIG_PATH=""

cmake -S "$ROOT" -B "$BUILD" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DKEEL_WINDOWS_DEPS="$DEPS" \
    -DCMAKE_PREFIX_PATH="$DEPS" \
    -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    -DKEEL_BUILD_BENCH=OFF \
    "$@"
cmake --build "$BUILD" -j"$JOBS"

# The DLL exports the library's API and Lua's, and needs no DLL beyond the
# system's.
exports=$(i686-w64-mingw32-objdump -p "$BUILD/keel.dll")
for symbol in HashFileName OpenFile lua_pushnumber luaL_newstate; do
    grep -q "$symbol" <<<"$exports" ||
        { echo "test-windows: keel.dll does not export $symbol"; exit 1; }
done

# Headless Wine with its own 32-bit prefix inside the build folder.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$BUILD/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No prompts to install .NET or the HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== test-windows: initialising $WINEPREFIX"
    wineboot -i >"$BUILD/wineboot.log" 2>&1 || { cat "$BUILD/wineboot.log"; exit 1; }
    wineserver -w
    # Without a window manager Wine waits for each managed window; the
    # window tests run under a bare virtual X server.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
fi

# Test executables find the library's DLL through WINEPATH, wherever the
# build put it.
winepath_dirs=""
while IFS= read -r dir; do
    winepath_dirs="${winepath_dirs:+$winepath_dirs;}Z:${dir//\//\\}"
done < <(find "$BUILD" -path "$WINEPREFIX" -prune -o -path "$DEPS" -prune -o -name '*.dll' -printf '%h\n' | sort -u)
export WINEPATH="$winepath_dirs"

# A test whose Wine process dies from a Unix signal did not fail in its own
# code: a fault in Windows code reaches the test as an exception code, not
# as a signal. Wine itself sometimes crashes while a process ends
# (seen as a SegFault of a short test after all its tests had passed, about
# one run in three, only while the window tests start Wine's desktop beside
# it). Such tests, and only they, run once more; any other failure stands.
status=0
log="$BUILD/ctest-windows.log"
(cd "$BUILD" && xvfb-run -a ctest --output-on-failure --no-tests=error -j"$JOBS") 2>&1 |
    tee "$log" || status=$?
if [ "$status" -ne 0 ]; then
    failed=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" | grep -v ' Passed ' || true)
    if [ -n "$failed" ] && ! grep -qv 'Exception: ' <<<"$failed"; then
        echo "== test-windows: these ended on a signal inside Wine; running them once more:"
        echo "$failed"
        status=0
        (cd "$BUILD" && xvfb-run -a ctest --rerun-failed --output-on-failure -j"$JOBS") || status=$?
    fi
fi
# Stop this prefix's wineserver so nothing outlives the run.
wineserver -k 2>/dev/null || true
exit "$status"
