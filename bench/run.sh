#!/usr/bin/env bash
# Runs every benchmark of ecosim in one go, in a few minutes: installs the
# benchmark-only peers that are missing (Debian packages), builds the
# optimised benchmark build in build/bench, runs each benchmark program of
# bench/ and then the whole-program measurements of program_bench.sh and
# sweep_bench.sh (ecosim-sweep's local engine against a shell loop) and
# sweep_plot_bench.sh (the plot's time and memory against the census's size),
# and serve_bench.mjs (the page of --serve and what it costs the run).
# Everything printed is also kept in build/bench/results.txt.
#
# Usage: bench/run.sh
# BENCH_MIN_TIME (seconds per benchmark, default 0.5) trades time for
# steadier numbers.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tools/build-config.sh"
build=$repo/build/bench
min_time=${BENCH_MIN_TIME:-0.5}

install_missing_peers() {
  local missing=()
  for package in libbenchmark-dev libcairo2-dev libgif-dev hyperfine jq parallel; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]} == 0)); then return; fi
  echo "installing ${missing[*]}"
  local sudo=
  if ((EUID != 0)); then sudo=sudo; fi
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

run_all() {
  configure_and_build "$build" all -DCMAKE_BUILD_TYPE=Release -DECOSIM_BENCH=ON -DECOSIM_TESTS=OFF
  lscpu | head -n 20
  # A benchmark whose source bench/CMakeLists.txt does not build is named at
  # the end and fails the run, after the others have run.
  local unbuilt=()
  for source in "$repo"/bench/*_bench.cpp; do
    local name
    name=$(basename "$source" .cpp)
    echo "== $name =="
    if [[ ! -x $build/bench/$name ]]; then
      unbuilt+=("$name")
      continue
    fi
    "$build/bench/$name" --benchmark_min_time="$min_time"
  done
  "$repo/bench/program_bench.sh" "$build/ecosim"
  "$repo/bench/sweep_bench.sh" "$build/ecosim-sweep" "$build/ecosim"
  "$repo/bench/sweep_plot_bench.sh" "$build/ecosim-sweep" "$build/bench/census_generator"
  # The page of --serve in headless Chromium, driven by Node.js.
  if command -v node >/dev/null && [[ -x /usr/bin/chromium ]]; then
    node "$repo/bench/serve_bench.mjs" "$build/ecosim"
  else
    echo "serve_bench.mjs not run: it needs Node.js (nodejs) and Chromium"
  fi
  if ((${#unbuilt[@]} > 0)); then
    echo "bench/run.sh: not built, so not run (missing from bench/CMakeLists.txt?): ${unbuilt[*]}" >&2
    return 1
  fi
}

install_missing_peers
mkdir -p "$build"
run_all 2>&1 | tee "$build/results.txt"
