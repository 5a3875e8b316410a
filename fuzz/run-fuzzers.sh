#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz and runs each one for <seconds>
# (default 60) under AddressSanitizer and UndefinedBehaviorSanitizer, starting
# from its seed corpus in fuzz/corpus/<target>/. Inputs found on the way go to
# a temporary folder, never into the repository; a crashing input is kept in
# build/fuzz/crashes/<target>/. Exits nonzero when any target finds a crash.
set -euo pipefail
seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds per target, a positive integer; default 60]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/build-config.sh"
build=$root/build/fuzz
configure_and_build "$build" ecosim_fuzzers -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECOSIM_FUZZ=ON -DECOSIM_TESTS=OFF -DECOSIM_SANITIZE=ON

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# fuzz_gif writes its files under TMPDIR.
export TMPDIR=$scratch

failed=()
for target in fuzz_arguments fuzz_rasterizer fuzz_gif fuzz_serve_requests; do
  found=$scratch/$target.corpus
  crashes=$build/crashes/$target
  log=$scratch/$target.log
  mkdir -p "$found" "$crashes"
  echo "fuzzing $target for ${seconds}s"
  if "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 \
      -artifact_prefix="$crashes/" "$found" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^Done [0-9]+ runs' "$log" || true
  else
    failed+=("$target")
    tail -n 60 "$log"
    echo "$target FAILED; the input is in $crashes/" >&2
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found crashes in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: no crashes"
