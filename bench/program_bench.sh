#!/usr/bin/env bash
# Whole-program measurements of ecosim, each against its target:
#   - wall time of `ecosim 300 0.5 400 10` over 20 runs (mean and max under
#     5 s), and of the same runs drawn at 10 pixels, which leaves the
#     simulation and hardly any drawing;
#   - peak memory (max RSS) of `ecosim 1000 0.5 1000 1` against
#     `ecosim 10 0.5 1000 1`, the ratio of the medians of several runs
#     (within 1.2x);
#   - start-up and a run of zero steps with one 10 x 10 frame (under 5 ms);
#   - one thread (--jobs 1) against the default (every core the process may
#     use), side by side in one hyperfine run each, medians of 10: a
#     frame-heavy run (at least 1.6x faster), a seeded run that explodes and
#     diverges after generation 1,000 (at least 1.5x), the default example
#     (no slower); on a machine of more than two cores, the frame-heavy run
#     again on two of them alone (taskset), as on the two-core machines the
#     targets were set on; and the peak memory of a seeded 20000 0.01 200
#     100 that explodes (under 60 MB).
# Most long runs diverge and end with status 3 (the head count of a species
# passed the 64-bit range): that is a finished run here, not a failure.
#
# Usage: bench/program_bench.sh [path/to/ecosim]
# Without an argument it takes build/bench's program, else build/release's.
# The runs happen in a temporary folder, so no output lands in the tree.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/bench/program_path.sh"
for tool in hyperfine jq /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "program_bench.sh: $tool is missing (bench/run.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

results=()
# record <measure> <target> <measured> <met?>
record() { results+=("$(printf '| %s | %s | %s | %s |' "$@")"); }
# met <jq condition>: yes or no.
met() { if [[ $(jq -n "$1") == true ]]; then echo yes; else echo no; fi; }

# The cores the timed runs are kept to, as taskset's list; empty for all.
cores=
# timed <name> <hyperfine options and command...>: runs hyperfine and leaves
# its JSON in <name>.json.
timed() {
  local name=$1
  shift
  local pin=()
  if [[ -n $cores ]]; then pin=(taskset -c "$cores"); fi
  "${pin[@]}" hyperfine --shell=none --style basic --export-json "$name.json" "$@"
}
seconds() { jq -r ".results[0].$1" "$2"; }
milliseconds() { jq -r ".results[0].$1 * 1000 | . * 100 | round / 100" "$2"; }
diverged_runs() { jq -r '[.results[0].exit_codes[] | select(. == 3)] | length' "$1"; }

echo "== ecosim 300 0.5 400 10, 20 runs =="
timed run400 --runs 20 --ignore-failure "$program 300 0.5 400 10"
timed run10 --runs 20 --ignore-failure "$program 300 0.5 10 10"
mean=$(seconds mean run400.json)
max=$(seconds max run400.json)
record '`ecosim 300 0.5 400 10`, wall time over 20 runs' 'under 5 s each' \
  "mean $(printf %.2f "$mean") s, max $(printf %.2f "$max") s ($(diverged_runs run400.json)/20 diverged)" \
  "$(met "$max < 5")"
record '... the same drawn at 10 px (simulation alone)' '-' \
  "mean $(printf %.2f "$(seconds mean run10.json)") s, max $(printf %.2f "$(seconds max run10.json)") s" '-'

echo "== peak memory, 5 runs each =="
# median_rss <runs> <arguments...>: the median max RSS in KiB.
median_rss() {
  local runs=$1
  shift
  for ((r = 0; r < runs; ++r)); do
    /usr/bin/time -f %M -o rss.txt "$program" "$@" >/dev/null 2>&1 || true
    tail -n 1 rss.txt  # after a line on a nonzero exit status
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
long_rss=$(median_rss 5 1000 0.5 1000 1)
short_rss=$(median_rss 5 10 0.5 1000 1)
ratio=$(jq -n "$long_rss / $short_rss * 100 | round / 100")
echo "ecosim 1000 0.5 1000 1: $long_rss KiB; ecosim 10 0.5 1000 1: $short_rss KiB"
record 'peak memory, `ecosim 1000 0.5 1000 1` / `ecosim 10 0.5 1000 1` (medians of 5)' 'within 1.2x' \
  "${ratio}x ($((long_rss / 1024)) MiB / $((short_rss / 1024)) MiB)" \
  "$(met "$ratio <= 1.2")"

echo "== start-up: ecosim 0 0.5 10 1 =="
timed startup --warmup 20 --min-runs 200 "$program 0 0.5 10 1"
record 'start-up and zero steps, `ecosim 0 0.5 10 1`' 'under 5 ms' \
  "mean $(milliseconds mean startup.json) ms, max $(milliseconds max startup.json) ms" \
  "$(met "$(seconds mean startup.json) < 0.005")"

# Fixed seeds, so that both sides run the very same world: seed 1 of
# 5000 0.05 400 10 explodes and diverges at generation 2,418.
echo "== one thread against all cores =="
# versus <name> <target ratio> <comparison> <arguments...>: --jobs 1 and the
# default side by side; the ratio of the medians.
versus() {
  local name=$1 target=$2 comparison=$3
  shift 3
  timed "$name" --runs 10 --ignore-failure "$program --jobs 1 $*" "$program $*"
  local one all ratio where=
  one=$(jq -r '.results[0].median' "$name.json")
  all=$(jq -r '.results[1].median' "$name.json")
  ratio=$(jq -n "$one / $all * 100 | round / 100")
  if [[ -n $cores ]]; then where=" on cores $cores alone"; fi
  record "\`ecosim $*\`, --jobs 1 / default$where (medians of 10)" "$comparison ${target}x" \
    "${ratio}x ($(printf %.2f "$one") s / $(printf %.2f "$all") s)" "$(met "$ratio >= $target")"
}
versus frames 1.6 'at least' --seed 1 1000 0.02 1000 1
versus exploding 1.5 'at least' --seed 1 5000 0.05 400 10
versus example 1.0 'at least' --seed 1 200 0.5 400 10
if (($(nproc) > 2)); then
  cores=0,1
  versus frames-two-cores 1.6 'at least' --seed 1 1000 0.02 1000 1
  cores=
fi

echo "== peak memory of an exploding 20000 0.01 200 100 =="
explode_rss=$(median_rss 1 --seed 3 20000 0.01 200 100)
record 'peak memory, `ecosim --seed 3 20000 0.01 200 100` (explodes)' 'under 60 MB' \
  "$((explode_rss / 1024)) MiB" "$(met "$explode_rss * 1024 < 60000000")"

echo
echo "| measure | target | measured | met? |"
echo "|---|---|---|---|"
printf '%s\n' "${results[@]}"
