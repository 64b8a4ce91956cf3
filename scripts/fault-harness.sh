#!/usr/bin/env bash
# Crash and full-disk harness for everything keel writes.
#   fault-harness.sh [BUILD_DIR]
#
# 1. Kills: keel-pack add, copy, create (new and over an old package) and
#    archive (over an old archive) are run again and again under strace, each
#    time killed at the next single write, sync, truncation or rename, until a
#    run finishes. After every kill the old package (or archive) must open and
#    verify with every old entry byte-identical under its name, and the new
#    entries must be all there, named, or all absent; a killed create must
#    leave nothing that passes for a package with fewer files.
# 2. Full disks: the savers' test (keel_tests_fault) runs on a small tmpfs
#    filled to several levels of free space, where every save must either
#    succeed whole or fail and leave the older file as it was.
#
# Needs root (the tmpfs) and strace; without them it says so and fails,
# since a harness that skips is no harness (KEEL_FAULT_ALLOW_SKIP=1 turns
# that into a skip, for machines that cannot run it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pack="$build/tools/keel-pack"
faults="$build/tests/keel_tests_fault"

skip() {
  echo "fault-harness: cannot run: $*"
  [ "${KEEL_FAULT_ALLOW_SKIP:-0}" = 1 ] && { echo "fault-harness: SKIPPED"; exit 0; }
  exit 1
}
command -v strace >/dev/null || skip "strace is not installed (scripts/install-deps.sh installs it)"
[ "$(id -u)" -eq 0 ] || skip "it needs root to mount a small tmpfs"
[ -x "$pack" ] || skip "$pack is not built"
[ -x "$faults" ] || skip "$faults is not built"
probe=0
strace -qq -o /dev/null -e trace=write -e inject=write:signal=KILL:when=1 sh -c 'echo x' >/dev/null 2>&1 || probe=$?
[ "$probe" -eq 137 ] || skip "strace cannot inject faults here (status $probe)"

work=$(mktemp -d "${TMPDIR:-/tmp}/keel-fault.XXXXXX")
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The system calls a kill is injected at: every way the tool writes, syncs,
# cuts or renames a file.
syscalls=(write pwrite64 writev fsync fdatasync ftruncate rename renameat renameat2)

# Two trees: the old contents and the files added later (some compressible,
# some not, one large enough to be stored in blocks).
make_tree() {
  local dir=$1 tag=$2
  mkdir -p "$dir/maps/town" "$dir/text" "$dir/sound"
  for i in 1 2 3 4 5 6; do
    printf '%s file %s of the town\n' "$tag" "$i" > "$dir/maps/town/$tag-$i.txt"
  done
  head -c 3000 /dev/urandom > "$dir/sound/$tag-noise.bin"
  awk -v tag="$tag" 'BEGIN { for (i = 0; i < 100000; ++i) print tag " line " i " of a long text" }' \
    > "$dir/text/$tag-long.txt"
}
make_tree "$work/old" old
make_tree "$work/new" new

"$pack" create "$work/base.pak" -C "$work/old" -q
"$pack" create "$work/other.pak" -C "$work/new" -q
"$pack" archive "$work/base.zvpk" -C "$work/old" -q .
"$pack" extract "$work/base.pak" -C "$work/base-out" -q
"$pack" list "$work/base.pak" | awk '{print $1}' | sort > "$work/base.names"

failures=0
runs=0
fail() {
  echo "fault-harness: FAILED: $*"
  failures=$((failures + 1))
}

# Runs the command killed at the n-th call of syscall; 137 when killed.
run_killed() {
  local syscall=$1 n=$2
  shift 2
  local status=0
  # In a subshell, so the shell's own note of the kill goes nowhere.
  (strace -f -qq -o /dev/null -e trace="$syscall" -e inject="$syscall:signal=KILL:when=$n" \
    "$@" >/dev/null 2>&1) 2>/dev/null || status=$?
  return $status
}

# The package at $1 must verify and hold every old entry byte-identical.
check_old_entries() {
  local pak=$1 what=$2 out="$work/check-out"
  rm -rf "$out"
  if ! "$pack" verify "$pak" -q >/dev/null 2>&1; then
    fail "$what: the package does not verify"
    return 1
  fi
  "$pack" extract "$pak" -C "$out" -q >/dev/null 2>&1 || { fail "$what: extract failed"; return 1; }
  if ! diff -r -q "$work/base-out" "$out" 2>/dev/null | grep -v "^Only in $out" | grep -q .; then
    return 0
  fi
  fail "$what: old entries differ"
  return 1
}

# New entries (named new-*) of the package at $1: all of want, or none.
check_all_or_none() {
  local pak=$1 want=$2 what=$3
  local have
  have=$("$pack" list "$pak" 2>/dev/null | awk '{print $1}' | grep -c 'new-' || true)
  if [ "$have" -ne 0 ] && [ "$have" -ne "$want" ]; then
    fail "$what: $have of $want new entries"
  fi
}

new_count=$(find "$work/new" -type f | wc -l)

# Runs scenario $1 (a function taking the syscall and n) for every syscall
# and every n until a run is not killed.
sweep() {
  local scenario=$1 syscall n status
  for syscall in "${syscalls[@]}"; do
    n=1
    while :; do
      status=0
      "$scenario" "$syscall" "$n" || status=$?
      runs=$((runs + 1))
      [ "$status" -eq 137 ] || break
      n=$((n + 1))
      [ "$n" -le 2000 ] || { fail "$scenario: $syscall still killed after 2000 calls"; break; }
    done
  done
  echo "fault-harness: $scenario done ($runs runs so far, $failures failures)"
}

fresh_copy() {
  rm -f "$work"/t.pak*
  cp "$work/base.pak" "$work/t.pak"
  cp "$work/base.pak.txt" "$work/t.pak.txt"
}

scenario_add() {
  local status=0
  fresh_copy
  run_killed "$1" "$2" "$pack" add "$work/t.pak" -C "$work/new" -q . 2>/dev/null || status=$?
  check_old_entries "$work/t.pak" "add killed at $1 #$2" &&
    check_all_or_none "$work/t.pak" "$new_count" "add killed at $1 #$2"
  return $status
}

scenario_copy() {
  local status=0
  fresh_copy
  run_killed "$1" "$2" "$pack" copy "$work/other.pak" "$work/t.pak" -q 2>/dev/null || status=$?
  check_old_entries "$work/t.pak" "copy killed at $1 #$2" &&
    check_all_or_none "$work/t.pak" "$new_count" "copy killed at $1 #$2"
  return $status
}

# A create that is killed leaves either no package or the whole new one.
scenario_create() {
  local status=0
  rm -f "$work"/c.pak*
  run_killed "$1" "$2" "$pack" create "$work/c.pak" -C "$work/old" -q 2>/dev/null || status=$?
  if [ -e "$work/c.pak" ] && "$pack" info "$work/c.pak" >/dev/null 2>&1; then
    local names
    names=$("$pack" list "$work/c.pak" 2>/dev/null | awk '{print $1}' | sort)
    [ "$names" = "$(cat "$work/base.names")" ] ||
      fail "create killed at $1 #$2: a package that passes info with other entries"
  fi
  return $status
}

# A create over an old package leaves the old one or the whole new one.
scenario_create_over() {
  local status=0
  fresh_copy
  run_killed "$1" "$2" "$pack" create "$work/t.pak" -C "$work/new" -q 2>/dev/null || status=$?
  local names
  names=$("$pack" list "$work/t.pak" 2>/dev/null | awk '{print $1}' | grep -c 'new-' || true)
  if [ "$names" -eq 0 ]; then
    check_old_entries "$work/t.pak" "create over a package killed at $1 #$2"
  elif [ "$names" -ne "$new_count" ] || ! "$pack" verify "$work/t.pak" -q >/dev/null 2>&1; then
    fail "create over a package killed at $1 #$2: a partial new package"
  fi
  return $status
}

# An archive written over an old one leaves the old one or the whole new one.
scenario_archive() {
  local status=0
  rm -f "$work"/t.zvpk*
  cp "$work/base.zvpk" "$work/t.zvpk"
  run_killed "$1" "$2" "$pack" archive "$work/t.zvpk" -C "$work/new" -q . 2>/dev/null || status=$?
  if ! "$pack" archive-verify "$work/t.zvpk" -q >/dev/null 2>&1; then
    fail "archive killed at $1 #$2: the archive does not verify"
  elif ! cmp -s "$work/t.zvpk" "$work/base.zvpk"; then
    local entries
    entries=$("$pack" archive-list "$work/t.zvpk" 2>/dev/null | sed -n 's/.*: \([0-9]*\) entries.*/\1/p')
    [ "$entries" = "$new_count" ] || fail "archive killed at $1 #$2: $entries entries, neither old nor new"
  fi
  return $status
}

sweep scenario_add
sweep scenario_copy
sweep scenario_create
sweep scenario_create_over
sweep scenario_archive

# ---- Full disks -------------------------------------------------------------

# keel-pack add and extract with free bytes left on the disk: each either
# succeeds whole or fails (exit 1, with a message) leaving the package
# verifying with its old entries, and extracted files whole or absent.
fill_disk() {
  local free=$1 avail
  avail=$(df --output=avail -B1 "$disk" | tail -n 1)
  [ "$avail" -gt "$free" ] && head -c $((avail - free)) /dev/zero > "$disk/filler.bin" 2>/dev/null || true
}

full_disk_tools() {
  local free=$1 status add_status
  cp "$work/base.pak" "$work/base.pak.txt" "$disk/"
  fill_disk "$free"
  status=0
  "$pack" add "$disk/base.pak" -C "$work/new" -q . >/dev/null 2>"$work/add.err" || status=$?
  if [ "$status" -eq 0 ]; then
    check_all_or_none "$disk/base.pak" "$new_count" "add with $free bytes free"
    [ "$("$pack" list "$disk/base.pak" | grep -c 'new-')" -eq "$new_count" ] ||
      fail "add with $free bytes free: exit 0 without every new entry"
  else
    [ -s "$work/add.err" ] || fail "add with $free bytes free: exit $status without a message"
  fi
  add_status=$status
  rm -f "$work/base-copy.pak"*
  cp "$disk/base.pak" "$work/base-copy.pak"; cp "$disk/base.pak.txt" "$work/base-copy.pak.txt"
  check_old_entries "$work/base-copy.pak" "add with $free bytes free" || true
  rm -f "$disk/filler.bin"
  rm -rf "$disk/out"
  fill_disk "$free"
  status=0
  "$pack" extract "$work/base.pak" -C "$disk/out" -q >/dev/null 2>"$work/extract.err" || status=$?
  echo "fault-harness:   add exit $add_status, extract exit $status"
  [ "$status" -eq 0 ] || [ -s "$work/extract.err" ] || fail "extract with $free bytes free: exit $status without a message"
  local f
  while IFS= read -r -d '' f; do
    cmp -s "$f" "$work/base-out/${f#"$disk/out/"}" ||
      fail "extract with $free bytes free: ${f#"$disk/out/"} is not whole"
  done < <(find "$disk/out" -type f -print0 2>/dev/null)
  if [ "$status" -eq 0 ] && ! diff -r -q "$work/base-out" "$disk/out" >/dev/null 2>&1; then
    fail "extract with $free bytes free: exit 0 without every file"
  fi
}
disk="$work/disk"
mkdir -p "$disk"
mount -t tmpfs -o size=8m tmpfs "$disk" || skip "cannot mount a tmpfs"
mounted="$disk"
for free in 0 1024 4096 20000 65536 300000 3500000; do
  echo "fault-harness: savers with $free bytes free"
  if ! KEEL_FULL_DISK="$disk" KEEL_FULL_DISK_FREE="$free" "$faults" >"$work/savers.log" 2>&1; then
    fail "savers with $free bytes free"
    tail -n 40 "$work/savers.log"
  elif grep -q '\[  SKIPPED \]' "$work/savers.log"; then
    fail "the savers' test skipped with a disk given"
  fi
  rm -rf "${disk:?}"/*
  full_disk_tools "$free"
  rm -rf "${disk:?}"/*
done

echo "fault-harness: $runs killed or finished runs, $failures failures"
[ "$failures" -eq 0 ]
