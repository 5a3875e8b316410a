# Shared by the engine tests: a temporary folder removed at exit with every
# daemon the test started, a small sweep, and byte-for-byte comparison of
# run folders. Sourced by each test, which runs as
#   <test>.sh path/to/ecosim-sweep path/to/ecosim
set -euo pipefail

sweep_bin=$(realpath "$1")
ecosim_bin=$(realpath "$2")
work=$(mktemp -d /tmp/ecosim-engines-XXXXXX)
chmod 755 "$work"
# GNU parallel keeps its state here rather than in ~/.parallel.
export PARALLEL_HOME=$work/parallel-home
mkdir -p "$PARALLEL_HOME"

# Daemons to stop at exit, by process id: all are sent SIGTERM at once, then
# waited for (a zombie counts as stopped), then killed if they linger. Any
# other process whose command line or environment names this test's own
# folder — a daemon whose pid file was never read, a Slurm job step left
# running when the test failed — is stopped with them.
daemons=()
stop_daemons() {
  local pid deadline file
  for file in $(grep -alF -- "$work/" /proc/[0-9]*/cmdline /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/*}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] || daemons+=("$pid")
  done
  ((${#daemons[@]} == 0)) && return 0
  for pid in "${daemons[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  deadline=$((SECONDS + 10))
  for pid in "${daemons[@]}"; do
    while alive "$pid" && ((SECONDS < deadline)); do sleep 0.1; done
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  daemons=()
}
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}
extra_cleanup=()
cleanup() {
  local status=$?
  stop_daemons
  local step
  for step in "${extra_cleanup[@]}"; do eval "$step" || true; done
  if ((status != 0)) && [[ -d $work/log ]]; then
    echo "--- daemon logs ---" >&2
    tail -n 30 "$work"/log/* >&2 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
# A command that fails outside a check names itself rather than ending the test unexplained.
trap 'echo "FAIL: ${BASH_SOURCE[0]##*/} line $LINENO: $BASH_COMMAND" >&2' ERR
trap 'exit 130' INT TERM

# daemon_started <pid file> <name>: waits until a daemon that forks into the
# background has written its pid file and adds it to the daemons to stop.
daemon_started() {
  local deadline=$((SECONDS + 30)) pid=
  while ((SECONDS < deadline)); do
    pid=$(cat "$1" 2>/dev/null || true)
    [[ -n $pid ]] && alive "$pid" && break
    sleep 0.1
  done
  [[ -n $pid ]] && alive "$pid" || fail "$2 did not start (no live process in $1 within 30 s)"
  daemons+=("$pid")
}

# slow_ecosim: ecosim followed by a pause of half a second, so that a
# runner's sweep is still running when a second runner comes, however fast
# the machine. Its outputs are ecosim's own.
slow_ecosim=$work/slow-ecosim
cat >"$slow_ecosim" <<EOF
#!/bin/sh
"$ecosim_bin" "\$@"
status=\$?
sleep 0.5
exit \$status
EOF
chmod +x "$slow_ecosim"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (./test.sh installs slurm-wlm munge openssh-server openssh-client parallel rsync)"
  done
}

# plan_small <folder>: 8 runs — 2 seeds, 2 time steps, 2 canvases (one with
# frames, so the GIFs are compared too).
plan_small() {
  "$sweep_bin" plan "$1" --seeds 11-12 --steps 300 --time-step 0.2,0.5 --canvas 0,24 --frequency 30 >/dev/null
}

# plan_swept <folder>: 8 runs — 2 seeds, each with every pair of two model
# parameters' values, all reading a base parameter file that makes wolves
# breed more slowly. Without a crowding floor they explode and the runs
# diverge; with the floor at 0 they do not.
plan_swept() {
  printf '[species.wolf]\nGrowthRate = -0.02\n' >"$work/wolves.toml"
  "$sweep_bin" plan "$1" --ecosim "$ecosim_bin" --seeds 5-6 --steps 300 --time-step 0.5 --canvas 0 --frequency 1000 \
    --params "$work/wolves.toml" --set species.human.initial_population=2,7 --set feeding.crowding_floor=none,0 >/dev/null
}

# run_by_hand <sweep> <folder>: every planned run made in <folder>/runs/<id>
# by calling ecosim by hand as a sweep calls it, with the base parameter
# file and a --set for each swept key, and its record: the job list's header
# and the run's line.
run_by_hand() {
  local sweep=$1 by_hand=$2 k status
  local -a header keys fields options
  IFS=$'\t' read -r -a header <"$sweep/jobs.tsv"
  keys=("${header[@]:6}")
  mkdir -p "$by_hand"
  if [[ -f $sweep/parameters.toml ]]; then cp "$sweep/parameters.toml" "$by_hand/"; fi
  while IFS=$'\t' read -r -a fields; do
    options=()
    if [[ -f $by_hand/parameters.toml ]]; then options+=(--params parameters.toml); fi
    for ((k = 0; k < ${#keys[@]}; k++)); do options+=(--set "${keys[k]}=${fields[k + 6]}"); done
    mkdir -p "$by_hand/runs/${fields[0]}"
    status=0
    (
      cd "$by_hand"
      "$ecosim_bin" --seed "${fields[1]}" --output-dir "runs/${fields[0]}" --run-record "runs/${fields[0]}/run.toml" \
        --no-progress --jobs 1 "${options[@]}" -- \
        "${fields[@]:2:4}" >"runs/${fields[0]}/stdout" 2>"runs/${fields[0]}/stderr"
    ) || status=$?
    { head -n 1 "$sweep/jobs.tsv"; (IFS=$'\t' && echo "${fields[*]}"); } >"$by_hand/runs/${fields[0]}/job.tsv"
    echo "$status" >"$by_hand/runs/${fields[0]}/exit_status"
  done < <(tail -n +2 "$sweep/jobs.tsv")
}

# same_runs <sweep A> <sweep B>: every file of every run folder of A is
# byte for byte the one of B, and B holds no other run; the run records
# but for their wall times, which no two runs share.
same_runs() {
  local a=$1 b=$2 run file count=0
  [[ $(ls "$a/runs") == "$(ls "$b/runs")" ]] || fail "$a and $b hold different runs"
  for run in "$a"/runs/*; do
    [[ $(ls "$run") == "$(ls "$b/runs/${run##*/}")" ]] || fail "run ${run##*/}: different files in $a and $b"
    for file in "$run"/*; do
      if [[ ${file##*/} == run.toml ]]; then
        cmp -s <(grep -v '^wall_seconds = ' "$file") <(grep -v '^wall_seconds = ' "$b/runs/${run##*/}/run.toml") ||
          fail "run ${run##*/}: run.toml differs between $a and $b"
      else
        cmp -s "$file" "$b/runs/${run##*/}/${file##*/}" || fail "run ${run##*/}: ${file##*/} differs between $a and $b"
      fi
      count=$((count + 1))
    done
  done
  echo "same_runs: $count files identical"
}

# every_run_done <sweep>: each planned run ended complete or diverged.
every_run_done() {
  local id status
  while IFS=$'\t' read -r id _; do
    [[ $id == id ]] && continue
    status=$(cat "$1/runs/$id/exit_status" 2>/dev/null) || fail "run $id has no exit status"
    [[ $status == 0 || $status == 3 ]] || fail "run $id ended with status $status"
  done <"$1/jobs.tsv"
}
