#!/usr/bin/env bash
# Checks the installed package the way a host sees it:
#   scripts/check-install.sh BUILD_DIR
# installs BUILD_DIR into a staging prefix, moves that prefix to another
# folder, and there
#   - runs the installed keel-pack (--version, create, list, verify) with no
#     LD_LIBRARY_PATH;
#   - builds tests/consumer through find_package(keel CONFIG) and again with
#     nothing but `pkg-config --cflags --libs keel`, and runs both;
#   - checks that both binaries link the installed libkeel and the C++ build
#     of Lua 5.1, and no other Lua.
# Every step that fails stops the script with a message naming it.
set -euo pipefail

fail() {
  echo "check-install: FAILED: $*" >&2
  exit 1
}
step() { echo "check-install: $*"; }

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
[ -d "$1" ] || fail "no build folder $1"
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/keel-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Nothing below may find keel through the caller's environment.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH

step "installing $build into a staging prefix"
cmake --install "$build" --prefix "$tmp/stage" >"$tmp/install.log" 2>&1 \
  || { cat "$tmp/install.log" >&2; fail "cmake --install"; }
mv "$tmp/stage" "$tmp/moved"
prefix="$tmp/moved"
if grep -rl -- "$tmp/stage" "$prefix" >"$tmp/stale" 2>/dev/null; then
  fail "installed files still name the staging prefix: $(tr '\n' ' ' <"$tmp/stale")"
fi
pc=$(find "$prefix" -path '*/pkgconfig/keel.pc' | head -n 1)
[ -n "$pc" ] || fail "no keel.pc installed"
libdir=$(dirname "$(dirname "$pc")")
[ -e "$libdir/libkeel.so" ] || fail "no libkeel.so beside keel.pc in $libdir"
[ -f "$libdir/cmake/keel/keelConfig.cmake" ] || fail "no keelConfig.cmake in $libdir/cmake/keel"
pack="$prefix/bin/keel-pack"
[ -x "$pack" ] || fail "keel-pack not installed in $prefix/bin"
step "moved prefix $prefix, libraries in $libdir"

# The folder the dynamic loader takes libkeel from for a binary.
keel_loaded_from() {
  local path
  path=$(ldd "$1" | sed -n 's/^[[:space:]]*libkeel\.so[^ ]* => \(.*\) (0x.*/\1/p')
  [ -n "$path" ] && [ -e "$path" ] || return 1
  dirname "$(realpath "$path")"
}

# Which Lua a binary binds to: its own needs and everything they bring in.
check_links() {
  local exe=$1 needed resolved
  needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p') || fail "readelf -d $exe"
  resolved=$(ldd "$exe") || fail "ldd $exe"
  grep -q '^libkeel\.so' <<<"$needed" || fail "$exe does not link libkeel"
  [ "$(keel_loaded_from "$exe")" = "$(realpath "$libdir")" ] \
    || fail "$exe does not load libkeel from the moved prefix: $(grep libkeel <<<"$resolved")"
  grep -Eq '^liblua5\.1-c\+\+\.so' <<<"$needed" || fail "$exe does not link the C++ Lua (liblua5.1-c++)"
  grep -Eq 'liblua5\.1-c\+\+\.so' <<<"$resolved" || fail "$exe does not load the C++ Lua (liblua5.1-c++)"
  if grep -Eq 'liblua5\.1\.so' <<<"$resolved"; then
    fail "$exe loads the C build of Lua (liblua5.1.so) beside keel's"
  fi
  if grep -q 'not found' <<<"$resolved"; then
    fail "$exe misses libraries: $(grep 'not found' <<<"$resolved" | tr -s '\t\n' ' ')"
  fi
}

step "installed keel-pack: --version, create, list, verify"
version=$("$pack" --version) || fail "keel-pack --version"
grep -q '^keel-pack [0-9]' <<<"$version" || fail "keel-pack --version printed '$version'"
[ "$(keel_loaded_from "$pack")" = "$(realpath "$libdir")" ] \
  || fail "keel-pack does not load libkeel from the moved prefix: $(ldd "$pack" | grep libkeel)"
mkdir -p "$tmp/tool-data/text"
tool_text="packed by the installed keel-pack"
printf '%s' "$tool_text" >"$tmp/tool-data/text/hello.txt"
"$pack" create "$tmp/tool.pak" -C "$tmp/tool-data" -q || fail "keel-pack create"
listing=$("$pack" list "$tmp/tool.pak") || fail "keel-pack list"
grep -q '\\text\\hello\.txt ' <<<"$listing" || fail "keel-pack list does not show text\\hello.txt: $listing"
"$pack" verify "$tmp/tool.pak" >"$tmp/verify.log" 2>&1 || { cat "$tmp/verify.log" >&2; fail "keel-pack verify"; }

run_consumer() {
  local exe=$1 work=$2
  mkdir -p "$work"
  cp "$tmp/tool.pak" "$work/tool.pak"
  "$exe" "$work" tool.pak 'text\hello.txt' "$tool_text" || fail "$exe did not pass"
}

step "consumer through find_package(keel CONFIG)"
cmake -S "$root/tests/consumer" -B "$tmp/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$tmp/cmake.log" 2>&1 || { cat "$tmp/cmake.log" >&2; fail "configuring the consumer with CMake"; }
cmake --build "$tmp/consumer-cmake" >"$tmp/cmake-build.log" 2>&1 \
  || { cat "$tmp/cmake-build.log" >&2; fail "building the consumer with CMake"; }
check_links "$tmp/consumer-cmake/consumer"
run_consumer "$tmp/consumer-cmake/consumer" "$tmp/work-cmake"

step "consumer through pkg-config --cflags --libs keel"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs keel) || fail "pkg-config --cflags --libs keel"
pc_prefix=$(pkg-config --variable=prefix keel)
[ "$(cd "$pc_prefix" && pwd -P)" = "$(cd "$prefix" && pwd -P)" ] \
  || fail "keel.pc names the prefix $pc_prefix, not the moved $prefix"
grep -q -- '-llua5\.1-c++' <<<"$flags" || fail "pkg-config gives no -llua5.1-c++: $flags"
step "  ${CXX:-c++} -std=c++17 main.cpp $flags"
# shellcheck disable=SC2086  # the flags are split as a shell would
"${CXX:-c++}" -std=c++17 -o "$tmp/consumer-pc" "$root/tests/consumer/main.cpp" $flags \
  -Wl,-rpath,"$libdir" || fail "building the consumer with pkg-config's flags"
unset PKG_CONFIG_PATH
check_links "$tmp/consumer-pc"
run_consumer "$tmp/consumer-pc" "$tmp/work-pc"

step "ok"
