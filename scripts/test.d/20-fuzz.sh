#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time from its seed
# corpus; a crash, a sanitizer report or a failed round trip fails the run. The length limit
# lets through the deep seeds (a dotted key of 50,000 parts is 100 KB) that once overflowed the
# stack.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${FUZZ_SECONDS:-20}"
targets=(config_text config_json)

cmake --preset fuzz
cmake --build --preset fuzz -j 4 --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  echo "== fuzz_$target (${seconds}s)"
  mkdir -p "$work/$target"
  build/fuzz/tests/fuzz/"fuzz_$target" -max_total_time="$seconds" -max_len=131072 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$target" "tests/fuzz/corpus/$target" 2>"$work/$target.log" || {
    tail -n 40 "$work/$target.log"
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$artifact" ] && cp "$artifact" "build/fuzz/" && echo "kept build/fuzz/$(basename "$artifact")"
    done
    exit 1
  }
  grep -E '^stat::number_of_executed_units' "$work/$target.log" || true
done
