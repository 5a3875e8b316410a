#!/usr/bin/env bash
# `ecosim-sweep plot` on generated census files of growing size: for each
# count of runs (default 1,000, 10,000 and 100,000; RUNS="..." to choose,
# e.g. RUNS=1000000), runs of 300 generations in 4 argument sets, the wall
# time, the processor time and the peak resident memory of the plot, and the
# census's size and read rate. The census comes through a FIFO from
# census_generator, so a sweep of a million runs (12 GB) needs no disk; the
# generator's own time is in the wall time, not in the plot's processor
# time. Memory must stay flat as the census grows: past 64 MB of values a
# set is sketched.
#
# Usage: bench/sweep_plot_bench.sh [path/to/ecosim-sweep [path/to/census_generator]]
# Without arguments it takes build/bench's programs.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
sweep=${1:-$repo/build/bench/ecosim-sweep}
generator=${2:-$repo/build/bench/bench/census_generator}
[[ -x $sweep && -x $generator ]] || { echo "sweep_plot_bench.sh: build ecosim-sweep and census_generator first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%10s %12s %9s %9s %12s %10s\n' runs census_MB wall_s cpu_s peak_MB MB_per_cpu_s
for runs in ${RUNS:-1000 10000 100000}; do
  rm -f "$work/census.csv" "$work"/sweep_plot*.svg
  mkfifo "$work/census.csv"
  "$generator" "$runs" 4 "$work/census.csv" "$work/divergence.csv" 2>"$work/bytes" &
  start=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$sweep" plot "$work" >/dev/null
  end=$(date +%s.%N)
  wait
  read -r user system peak <"$work/time"
  bytes=$(cat "$work/bytes")
  awk -v r="$runs" -v b="$bytes" -v s="$start" -v e="$end" -v u="$user" -v y="$system" -v p="$peak" 'BEGIN {
    printf "%10d %12.1f %9.2f %9.2f %12.1f %10.1f\n", r, b / 1e6, e - s, u + y, p / 1024, b / 1e6 / (u + y) }'
done
