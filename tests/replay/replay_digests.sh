#!/usr/bin/env bash
# The same seed gives the same bytes with every build: runs the table of
# seeded runs below with the ecosim command given (a program, or a runner and
# its arguments first, as `qemu-aarch64 build/aarch64/ecosim`), each in a
# folder of its own, and prints one line a run: its arguments, its exit
# status and the SHA-256 of its standard output, log, GIF and plot. With
# --check FILE, compares those lines with FILE's and fails naming each run
# that differs.
#
# Usage: replay_digests.sh [--check FILE] COMMAND...
set -euo pipefail

check=
if [ "${1:-}" = --check ]; then
  check=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--check FILE] COMMAND..." >&2; exit 2; }
# Each run starts in a folder of its own: paths given become absolute.
command=()
for word in "$@"; do
  if [[ $word == */* && -e $word ]]; then command+=("$(realpath "$word")"); else command+=("$word"); fi
done

# Long runs at time steps 0.1 and 0.05, in which the plant mass grows far
# past 1e11; worlds that explode (exit status 3); labelled frames; plots.
runs=(
  "--seed 1 --plot 800 0.1 200 40"
  "--seed 2 --plot 400 0.1 120 40"
  "--seed 11 1000 0.1 10 1000"
  "--seed 12 1000 0.1 10 1000"
  "--seed 5 --plot 1500 0.05 20 500"
  "--seed 6 1200 0.05 10 1000"
  "--seed 1 --plot 300 0.5 10 1000"
  "--seed 3 --label --plot 100 0.3 150 5"
  "--seed 42 --label 60 0.5 300 6"
  "--seed 7 200 1.5 50 7"
  "--seed 9 50 0.2 0 10"
)

digest() { if [ -e "$1" ]; then sha256sum <"$1" | cut -c1-16; else echo -; fi; }

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
out=$folder/digests
for run in "${runs[@]}"; do
  rm -rf "$folder/run" && mkdir "$folder/run"
  status=0
  # shellcheck disable=SC2086 # each run's arguments split on spaces
  (cd "$folder/run" && "${command[@]}" --no-progress $run >stdout 2>/dev/null) || status=$?
  cd "$folder/run"
  echo "$run | $status $(digest stdout) $(digest population_log.csv) $(digest Animal_Sim.gif.out.gif) $(digest population_plot.svg)" >>"$out"
  cd - >/dev/null
done

if [ -z "$check" ]; then
  cat "$out"
  exit 0
fi
if ! diff -u "$check" "$out" >"$folder/diff"; then
  echo "replay_digests.sh: outputs of '$*' differ from $check:" >&2
  cat "$folder/diff" >&2
  exit 1
fi
echo "replay_digests.sh: $(wc -l <"$out") runs of '$*' give the recorded bytes"
