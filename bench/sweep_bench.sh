#!/usr/bin/env bash
# ecosim-sweep's local engine (GNU parallel) against a plain shell loop over
# the same runs: RUNS runs (default 2,000) of `ecosim 300 0.5 0 1000`, seeds
# 1..RUNS, each keeping its standard output, standard error and exit status
# beside its log and GIF as the sweep does. Measured side by side in one run:
#   - wall time of the loop and of `ecosim-sweep run --jobs <cores>`, and
#     their ratio (target: the sweep at least 1.8x faster on 2 cores);
#   - the engine's overhead per run: the same two with a program that does
#     nothing (/bin/true) in place of ecosim, one run at a time, the
#     difference divided by the number of runs (target: under 5 ms);
#   - the processor time (user + system, children included) of each, which
#     tells the engine's own work apart from waiting on a busy machine.
# The kernel shares the processors between sessions ("autogroups"), not
# processes: beside other busy sessions, a sweep's parallel runs get no more
# processor time than one run would, and the ratio says little. Run it on an
# otherwise idle machine.
#
# Usage: bench/sweep_bench.sh [path/to/ecosim-sweep [path/to/ecosim]]
# Without arguments it takes build/bench's programs, else build/release's.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-2000}
sweep=${1:-}
ecosim=${2:-}
for build in "$repo/build/bench" "$repo/build/release"; do
  [[ -z $sweep && -x $build/ecosim-sweep ]] && sweep=$build/ecosim-sweep
  [[ -z $ecosim && -x $build/ecosim ]] && ecosim=$build/ecosim
done
[[ -x $sweep && -x $ecosim ]] || { echo "sweep_bench.sh: build ecosim and ecosim-sweep first" >&2; exit 1; }
command -v parallel >/dev/null || { echo "sweep_bench.sh: GNU parallel is missing (apt install parallel)" >&2; exit 1; }
sweep=$(realpath "$sweep")
ecosim=$(realpath "$ecosim")
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PARALLEL_HOME=$work/parallel-home
mkdir -p "$PARALLEL_HOME"

now() { date +%s.%N; }
elapsed() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.3f", a - b }'; }
# calc <awk expression>: its value.
calc() { awk "BEGIN { print ($1) }"; }

# loop <program> <folder>: the runs one after another, as a shell script
# would do them by hand.
loop() {
  local program=$1 dir=$2 seed
  for ((seed = 1; seed <= runs; ++seed)); do
    mkdir -p "$dir/runs/$seed"
    "$program" --seed "$seed" --output-dir "$dir/runs/$seed" --no-progress --jobs 1 -- 300 0.5 0 1000 </dev/null \
      >"$dir/runs/$seed/stdout" 2>"$dir/runs/$seed/stderr" && status=0 || status=$?
    echo "$status" >"$dir/runs/$seed/exit_status"
  done
}

# engine <program> <folder> <jobs>
engine() {
  "$sweep" plan "$2" --seeds "1-$runs" --steps 300 --time-step 0.5 --canvas 0 --frequency 1000 >/dev/null
  # With /bin/true no run leaves a log, so the sweep ends reporting them all as left to do.
  "$sweep" run "$2" --jobs "$3" --ecosim "$1" >/dev/null 2>&1 || true
}

# timed <command...>: prints "wall cpu" in seconds, cpu being the user and
# system time of the command and everything it started.
timed() {
  local start before after
  start=$(now)
  times >"$work/times"
  before=$(children_cpu)
  "$@"
  times >"$work/times"
  after=$(children_cpu)
  echo "$(elapsed "$start") $(calc "$after - $before")"
}
# The user and system time of this shell's finished children as `times`
# wrote them ("0m1.250s 0m0.310s" on its second line), in seconds.
children_cpu() {
  local -a t
  read -ra t < <(tail -n 1 "$work/times" | tr -d 's' | tr 'm' ' ')
  calc "${t[0]} * 60 + ${t[1]} + ${t[2]} * 60 + ${t[3]}"
}

echo "== $runs runs of ecosim 300 0.5 0 1000 on $cores cores (wall s, cpu s) =="
read -r loop_time loop_cpu < <(timed loop "$ecosim" "$work/loop")
echo "shell loop: $loop_time $loop_cpu"
read -r engine_time engine_cpu < <(timed engine "$ecosim" "$work/sweep" "$cores")
echo "ecosim-sweep run --jobs $cores: $engine_time $engine_cpu"
# The two must have made the same runs.
for seed in 1 $((runs / 2)) "$runs"; do
  cmp -s "$work/loop/runs/$seed/population_log.csv" "$work/sweep/runs/$seed/population_log.csv" ||
    { echo "sweep_bench.sh: run $seed differs between the loop and the sweep" >&2; exit 1; }
done

echo "== the engine's own cost: $runs runs of /bin/true, one at a time =="
read -r true_loop true_loop_cpu < <(timed loop /bin/true "$work/true-loop")
read -r true_engine true_engine_cpu < <(timed engine /bin/true "$work/true-sweep" 1)
echo "shell loop: $true_loop $true_loop_cpu; ecosim-sweep run --jobs 1: $true_engine $true_engine_cpu"

ratio=$(calc "$loop_time / $engine_time")
overhead=$(calc "($true_engine - $true_loop) * 1000 / $runs")
echo
echo "| measure | target | measured | met? |"
echo "|---|---|---|---|"
printf '| %s runs of `300 0.5 0 1000`: shell loop / `ecosim-sweep run --jobs %s` | at least 1.8x | %.2fx (%.1f s / %.1f s) | %s |\n' \
  "$runs" "$cores" "$ratio" "$loop_time" "$engine_time" "$(calc "$ratio >= 1.8 ? \"yes\" : \"no\"")"
printf '| engine overhead per run (with /bin/true: sweep %.1f s - loop %.1f s) / %s | under 5 ms | %.2f ms | %s |\n' \
  "$true_engine" "$true_loop" "$runs" "$overhead" "$(calc "$overhead < 5 ? \"yes\" : \"no\"")"
printf '| processor time, user + system: loop / sweep with ecosim; sweep - loop per run with /bin/true | - | %.1f s / %.1f s; %.2f ms | - |\n' \
  "$loop_cpu" "$engine_cpu" "$(calc "($true_engine_cpu - $true_loop_cpu) * 1000 / $runs")"
