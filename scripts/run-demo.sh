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
cd "$work"
"$demo" "$root/examples/data" "$work" "$work/demo.pak" \
  -sGraphics.width=1920 -sDemo.recordFileAccess=yes
