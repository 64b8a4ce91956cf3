#!/usr/bin/env bash
# Runs the example host over the data shipped in examples/, with a fresh work
# folder inside the build folder.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
work="$build/demo-work"
rm -rf "$work"
mkdir -p "$work"
"$build/examples/keel_demo" "$root/examples/data" "$(cd "$work" && pwd)"
