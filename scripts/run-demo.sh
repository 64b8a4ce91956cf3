#!/usr/bin/env bash
# Runs the example host over the data shipped in examples/, with a fresh work
# folder inside the build folder.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
work="$build/demo-work"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
demo=$(cd "$build/examples" && pwd)/keel_demo
# The demo runs in its work folder (the file-access record is written there),
# with two settings overrides from its command line.
# make demo packs the example data with keel-pack first and lists it.
pack=$(cd "$build/tools" && pwd)/keel-pack
"$pack" create "$work/demo.pak" -C "$root/examples/data" -q
echo "keel-pack list demo.pak:"
"$pack" list "$work/demo.pak"
# ... and builds a base archive of part of the data and a patch archive
# listed after it, for the second package system.
mkdir -p "$work/patch/maps/town"
printf 'Welcome back to Ashford, traveller: the well has water again.\n' > "$work/patch/maps/town/readme.txt"
printf 'Market day is moved to Friday.\n' > "$work/patch/maps/town/notice.txt"
"$pack" archive "$work/base.zvpk" -C "$root/examples/data" --method 1 -q maps text
"$pack" archive "$work/patch.zvpk" -C "$work/patch" --method 0 -q maps
printf '%s\n' "$work/base.zvpk" "$work/patch.zvpk" > "$work/archives.txt"
echo "keel-pack archive-list patch.zvpk:"
"$pack" archive-list "$work/patch.zvpk"
echo
echo "the example host (its log lines carry a time, a level and the thread):"
cd "$work"
"$demo" "$root/examples/data" "$work" "$work/demo.pak" \
  -sGraphics.width=1920 -sDemo.recordFileAccess=yes
