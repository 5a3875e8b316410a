#!/usr/bin/env bash
# Before and after a change, side by side in one run: builds an earlier
# commit's benchmarks and program in build/before (from `git archive`, so the
# working tree is not touched) next to this tree's in build/bench, then runs
# each measurement of both, alternating, ROUNDS times:
#   - the whole frame pipeline (gif_bench BM_EcosimFramePipeline) and its
#     three passes alone;
#   - drawing a frame (draw_bench: the earlier whole-frame BM_DrawFrame, this
#     tree's BM_DrawFrameInBands, and Cairo);
#   - the whole program (hyperfine), seeded: `ecosim 300 0.02 2000 1` and
#     the README's example `200 0.5 400 10` on one thread (--jobs 1; an
#     earlier commit without the option runs on one), and where the earlier
#     commit has --jobs, the frame-heavy `1000 0.02 1000 1` on every core;
#   - the time step (step_bench's Step/ benchmarks).
# Benchmarks report CPU time; on a shared machine the best of the rounds is
# the steadiest figure. Everything printed is kept in build/before/results.txt.
#
# Usage: bench/before_after.sh <commit> [rounds, default 3]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:?usage: bench/before_after.sh <commit> [rounds]}
rounds=${2:-3}
before=$repo/build/before
after=$repo/build/bench

build() {  # build <source folder> <build folder>
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DECOSIM_BENCH=ON -DECOSIM_TESTS=OFF >/dev/null
  cmake --build "$2" -j2 --target ecosim gif_bench draw_bench step_bench >/dev/null
}

run_all() {
  rm -rf "$before/src"
  mkdir -p "$before/src"
  git -C "$repo" archive "$commit" | tar -x -C "$before/src"
  build "$before/src" "$before/out"
  build "$repo" "$after"
  local pipeline='EcosimFramePipeline|EcosimFrameDraw|ImageToPaletted|EcosimFrameData/kind.*:0/'
  for ((round = 1; round <= rounds; ++round)); do
    for side in before after; do
      local bin=$before/out/bench
      [[ $side == after ]] && bin=$after/bench
      echo "== round $round, $side =="
      "$bin/gif_bench" --benchmark_filter="$pipeline" --benchmark_min_time=0.3 2>/dev/null | grep '^BM_'
      "$bin/draw_bench" --benchmark_filter='DrawFrame' --benchmark_min_time=0.3 2>/dev/null | grep '^BM_'
      "$bin/step_bench" --benchmark_filter='^Step/' --benchmark_min_time=0.3 2>/dev/null | grep '^Step/'
    done
  done
  local work one=
  work=$(mktemp -d)
  # An earlier commit without --jobs runs on one thread.
  if (cd "$work" && "$before/out/ecosim" --jobs 1 0 0.5 1 1 >/dev/null 2>&1); then one="--jobs 1 "; fi
  (cd "$work" && hyperfine -N -w 1 -r $((5 * rounds)) "$before/out/ecosim $one--seed 1 300 0.02 2000 1" \
    "$after/ecosim --jobs 1 --seed 1 300 0.02 2000 1")
  if [[ -n $one ]]; then
    (cd "$work" && hyperfine -N -w 1 -r $((5 * rounds)) "$before/out/ecosim --seed 1 1000 0.02 1000 1" \
      "$after/ecosim --seed 1 1000 0.02 1000 1")
  fi
  (cd "$work" && hyperfine -N -w 1 -r $((5 * rounds)) "$before/out/ecosim $one--seed 3 200 0.5 400 10" \
    "$after/ecosim --jobs 1 --seed 3 200 0.5 400 10")
  rm -rf "$work"
}

mkdir -p "$before"
run_all 2>&1 | tee "$before/results.txt"
