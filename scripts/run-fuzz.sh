#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each for a bounded time.
#   run-fuzz.sh [BUILD_DIR] [SECONDS_PER_TARGET]
# Seeds come from fuzz/corpus/<target>/ when that folder exists; findings go
# to BUILD_DIR/findings and make the script fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${2:-60}
mkdir -p "$build"
build=$(cd "$build" && pwd)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEEL_BUILD_FUZZ=ON -DKEEL_BUILD_TESTS=OFF -DKEEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets"
  exit 0
fi
mkdir -p "$build/findings"

# Runs one target for the time given; its output goes to BUILD/<name>.log.
run_target() {
  local target=$1 name corpus seeds=()
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  if ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -max_len=65536 \
      -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/findings/$name-" \
      "$corpus" "${seeds[@]}" > "$build/$name.log" 2>&1; then
    echo "run-fuzz: $name passed ($(grep -c '^#' "$build/$name.log" || true) status lines)"
  else
    echo "run-fuzz: $name FAILED; see $build/$name.log"
    tail -n 40 "$build/$name.log"
    return 1
  fi
}

# Targets run side by side, one core each.
jobs=$(nproc)
status=0
pids=()
for target in "${targets[@]}"; do
  echo "run-fuzz: $(basename "$target") for ${seconds}s"
  run_target "$target" &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
