#!/usr/bin/env bash
# What the tables cost, side by side in one run: an earlier build's program
# without them, this tree's without them, with --demography, and with
# --families 1 --events, alternating, ROUNDS times, on the README's example
# and on the exploding run. Prints the best user+system CPU seconds of each
# and its ratio to the earlier program. The short example is timed over 20
# runs in a row, so that its tenths of a second are measurable.
#
# Usage: bench/tables_cost.sh <earlier ecosim> <this ecosim> [rounds, default 3]
set -euo pipefail

before=$(realpath "${1:?usage: bench/tables_cost.sh <earlier ecosim> <this ecosim> [rounds]}")
after=$(realpath "${2:?usage: bench/tables_cost.sh <earlier ecosim> <this ecosim> [rounds]}")
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

runs=("--plot --label --delay 10 --loop 0 --seed 42 500 0.1 400 5" "--seed 3 9464 0.01 200 100")
repeats=(20 1)
sides=("before|$before|" "after|$after|" "demography|$after|--demography" "families+events|$after|--families 1 --events")

cpu() {  # cpu <repeats> <program> <words...>: user+system seconds of that many runs
  local repeats=$1
  shift
  /usr/bin/time -f '%U %S' -o time bash -c 'for ((i = 0; i < $0; ++i)); do "$@" -j 1 >/dev/null 2>&1 || true; done' \
    "$repeats" "$@"
  awk '{ print $1 + $2 }' time
}

for index in "${!runs[@]}"; do
  run=${runs[$index]}
  declare -A best=()
  for ((round = 1; round <= rounds; ++round)); do
    for side in "${sides[@]}"; do
      IFS='|' read -r name program options <<<"$side"
      # shellcheck disable=SC2086
      seconds=$(cpu "${repeats[$index]}" "$program" $options $run)
      if [[ -z ${best[$name]:-} ]] || (($(echo "$seconds < ${best[$name]}" | bc -l))); then best[$name]=$seconds; fi
    done
  done
  echo "ecosim $run (${repeats[$index]} runs)"
  for side in "${sides[@]}"; do
    name=${side%%|*}
    printf '  %-16s %8.2f s  %5.3fx\n' "$name" "${best[$name]}" "$(echo "${best[$name]} / ${best[before]}" | bc -l)"
  done
  unset best
done
