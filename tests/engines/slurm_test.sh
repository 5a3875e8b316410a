#!/usr/bin/env bash
# Slurm: a throw-away single-node cluster (munge, slurmctld, slurmd with a
# configuration of its own in the temporary folder) checks the sweep's script
# with `sbatch --test-only`, then runs the small sweep and a sweep over model
# parameters as job arrays whose run folders must be byte for byte those of
# the same sweeps run locally.
source "$(dirname "$0")/helpers.sh"
require parallel munged mungekey slurmctld slurmd sbatch squeue sinfo
[[ $(id -u) == 0 ]] || fail "the throw-away cluster runs its daemons as root; run this test as root"

for port in 16817 16818; do
  ! (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "port $port is taken: another Slurm runs here"
done
mkdir -p "$work/munge" "$work/log" "$work/state" "$work/spool"
chmod 700 "$work/munge"
mungekey --create --keyfile="$work/munge/munge.key"
chmod 600 "$work/munge/munge.key"
munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.sock" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" --seed-file="$work/munge/munged.seed"
daemon_started "$work/munge/munged.pid" munged

cat >"$work/slurm.conf" <<CONFIG
ClusterName=test
SlurmctldHost=localhost
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/munge.sock
SlurmctldPort=16817
SlurmdPort=16818
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
SchedulerParameters=sched_interval=1
MaxArraySize=3
NodeName=localhost NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONFIG
export SLURM_CONF=$work/slurm.conf
# Both daemonize; their process ids are in their pid files.
slurmctld -f "$SLURM_CONF" -i
daemon_started "$work/slurmctld.pid" slurmctld
slurmd -f "$SLURM_CONF" -N localhost
daemon_started "$work/slurmd.pid" slurmd
deadline=$((SECONDS + 60))
until [[ $(sinfo -h -n localhost -o %t 2>/dev/null) == idle ]]; do
  ((SECONDS < deadline)) || fail "the node is not idle within 60 s: $(sinfo -h -n localhost -o %t 2>&1)"
  sleep 0.2
done

plan_small "$work/local"
"$sweep_bin" run "$work/local" --jobs 2

echo "== the script, checked by the controller =="
plan_small "$work/cluster"
"$sweep_bin" run "$work/cluster" --engine slurm --dry-run
script=$work/cluster/slurm/sweep-1.sbatch
# The cluster's MaxArraySize of 3 holds the 8 runs in 3 tasks of 3 runs.
grep -qx "#SBATCH --array=0-2" "$script" || fail "the array is not within MaxArraySize: $(grep array "$script")"
sbatch --test-only "$script" 2>&1 | tee "$work/test-only.txt"
grep -q "to start at" "$work/test-only.txt" || fail "sbatch --test-only did not accept the script"
[[ -z $(ls "$work/cluster/runs" 2>/dev/null) ]] || fail "a dry run touched the run folders"

# submitted <run's output>: the id of the job it submitted.
submitted() {
  local job
  job=$(sed -n 's/^submitted job \([0-9]*\);.*/\1/p' <<<"$1")
  [[ -n $job ]] || fail "no job was submitted: $1"
  echo "$job"
}

# wait_for_job <job>: until the queue no longer lists it. sbatch --wait
# polls too rarely here.
wait_for_job() {
  local deadline=$((SECONDS + 180))
  while [[ -n $(squeue -h -j "$1" 2>/dev/null) ]]; do
    ((SECONDS < deadline)) || fail "job $1 did not finish within 180 s: $(squeue -j "$1" 2>&1)"
    sleep 0.5
  done
}

echo "== the sweep as a job array =="
output=$("$sweep_bin" run "$work/cluster" --engine slurm --jobs 2)
echo "$output"
job=$(submitted "$output")
status=0
second=$("$sweep_bin" run "$work/cluster" --engine slurm 2>&1) || status=$?
((status == 1)) && grep -q "job $job of this sweep is still queued or running" <<<"$second" ||
  fail "a second submission while job $job runs was not refused: $second"
wait_for_job "$job"
every_run_done "$work/cluster"
same_runs "$work/local" "$work/cluster"
"$sweep_bin" collect "$work/cluster"
output=$("$sweep_bin" run "$work/cluster" --engine slurm --dry-run)
grep -q "8 runs: 8 done before, 0 to run" <<<"$output" || fail "a finished sweep would run again: $output"

echo "== options that would add lines to the script are refused; set-up lines run first =="
status=0
output=$("$sweep_bin" run "$work/cluster" --engine slurm --dry-run --sbatch $'--time=00:05:00\ntouch injected' 2>&1) || status=$?
((status == 2)) && grep -q "invalid --sbatch: it holds a newline" <<<"$output" || fail "an injected line (status $status): $output"
plan_small "$work/Études-σ"
"$sweep_bin" run "$work/Études-σ" --engine slurm --dry-run --setup 'echo "set up on $(uname -n)"' --sbatch=--time=00:05:00 >/dev/null ||
  fail "the folder Études-σ was refused"
grep -qx 'echo "set up on $(uname -n)"' "$work/Études-σ/slurm/sweep-1.sbatch" || fail "the set-up line is not in the script"
sbatch --test-only "$work/Études-σ/slurm/sweep-1.sbatch" 2>&1 | grep -q "to start at" || fail "sbatch does not take the script in Études-σ"
mkdir -p "$work/a b"
plan_small "$work/a b/s"
status=0
output=$("$sweep_bin" run "$work/a b/s" --engine slurm --dry-run 2>&1) || status=$?
((status == 1)) && grep -q "the Slurm engine cannot take the folder" <<<"$output" || fail "a folder with a space (status $status): $output"

echo "== the script's own settings hold whatever an #SBATCH line says =="
# What the sweep relies on: sbatch takes its command line over the script's
# #SBATCH lines, for every spelling of them.
cat >"$work/override.sbatch" <<'SCRIPT'
#!/bin/sh
#SBATCH --job-name=ecosim-sweep
#SBATCH "-J" evil -vva9 --ch=/tmp -o /tmp/evil-%j.out --er=/tmp/evil-%j.err
echo out; echo err >&2
SCRIPT
mkdir -p "$work/override"
job=$(sbatch --parsable --job-name=ecosim-sweep --array=0-1 "--chdir=$work/override" "--output=$work/override/task-%A_%a.out" \
  "--error=$work/override/task-%A_%a.out" "$work/override.sbatch")
job=${job%%;*}
wait_for_job "$job"
for task in 0 1; do
  [[ $(sort "$work/override/task-${job}_$task.out") == $'err\nout' ]] || fail "task $task's log: $(ls "$work/override" /tmp/evil-* 2>&1)"
done
[[ ! -e /tmp/evil-$job.out && ! -e /tmp/evil-$job.err ]] || fail "an #SBATCH line sent the logs outside the sweep"
# A sweep's own tasks: their standard output and error both in their log.
plan_small "$work/logged"
output=$("$sweep_bin" run "$work/logged" --engine slurm --runs-per-task 8 --setup 'echo to stdout; echo to stderr >&2')
job=$(submitted "$output")
wait_for_job "$job"
[[ $(sort "$work/logged/slurm/task-${job}_0.out") == $'to stderr\nto stdout' ]] || fail "the task's log: $(cat "$work/logged/slurm/task-${job}_0.out")"
every_run_done "$work/logged"
plan_small "$work/hash#folder"
status=0
output=$("$sweep_bin" run "$work/hash#folder" --engine slurm --dry-run 2>&1) || status=$?
((status == 1)) && grep -q "the Slurm engine cannot take the folder" <<<"$output" || fail "a folder with '#' (status $status): $output"

echo "== one engine at a time, whichever it is =="
"$sweep_bin" plan "$work/both" --seeds 1-40 --steps 300 --time-step 0.5 --canvas 0 --frequency 1000 >/dev/null
"$sweep_bin" run "$work/both" --jobs 2 --ecosim "$slow_ecosim" >/dev/null 2>&1 &
runner=$!
deadline=$((SECONDS + 60))
until [[ -s $work/both/.run.lock ]]; do
  ((SECONDS < deadline)) || fail "GNU parallel did not start within 60 s"
  sleep 0.05
done
status=0
output=$("$sweep_bin" run "$work/both" --engine slurm 2>&1) || status=$?
((status == 1)) && grep -q "another ecosim-sweep run is running this sweep" <<<"$output" ||
  fail "a Slurm submission beside a running GNU parallel (status $status): $output"
kill -TERM "$runner"
wait "$runner" || true
# A job that waits in the queue keeps GNU parallel, and another submission, out.
output=$("$sweep_bin" run "$work/both" --engine slurm --sbatch=--begin=now+600)
job=$(submitted "$output")
for engine in parallel slurm; do
  status=0
  output=$("$sweep_bin" run "$work/both" --engine "$engine" 2>&1) || status=$?
  ((status == 1)) && grep -q "job $job of this sweep is still queued or running" <<<"$output" ||
    fail "--engine $engine beside queued job $job (status $status): $output"
done
scancel "$job"
wait_for_job "$job"
"$sweep_bin" run "$work/both" --jobs 2 >/dev/null
[[ ! -s $work/both/slurm/jobs.txt ]] || fail "the ended jobs are still listed: $(cat "$work/both/slurm/jobs.txt")"
"$sweep_bin" plan "$work/both-whole" --seeds 1-40 --steps 300 --time-step 0.5 --canvas 0 --frequency 1000 >/dev/null
"$sweep_bin" run "$work/both-whole" --jobs 2 >/dev/null
"$sweep_bin" collect "$work/both" >/dev/null
"$sweep_bin" collect "$work/both-whole" >/dev/null
cmp -s "$work/both/census.csv" "$work/both-whole/census.csv" || fail "the stopped sweep's census differs from an uninterrupted one"

echo "== a task whose run failed fails, and its log is kept =="
plan_small "$work/failing"
cat >"$work/failing-ecosim" <<SCRIPT
#!/bin/sh
if [ "\$2" = 12 ]; then echo 'ecosim: out of luck' >&2; exit 1; fi
exec "$ecosim_bin" "\$@"
SCRIPT
chmod +x "$work/failing-ecosim"
output=$("$sweep_bin" run "$work/failing" --engine slurm --runs-per-task 8 --ecosim "$work/failing-ecosim" --setup 'echo set up')
job=$(submitted "$output")
wait_for_job "$job"
state=$(scontrol show job "$job" 2>/dev/null | grep -o 'JobState=[A-Z]*' | head -n 1)
[[ $state == JobState=FAILED ]] || fail "a task with a failed run ended as $state"
[[ $(cat "$work/failing/slurm/task-${job}_0.out") == "set up" ]] || fail "the task's log: $(ls "$work/failing/slurm")"

echo "== a sweep over model parameters as a job array =="
plan_swept "$work/swept-local"
"$sweep_bin" run "$work/swept-local" --jobs 2 --ecosim "$ecosim_bin"
plan_swept "$work/swept-cluster"
output=$("$sweep_bin" run "$work/swept-cluster" --engine slurm --ecosim "$ecosim_bin")
echo "$output"
wait_for_job "$(submitted "$output")"
every_run_done "$work/swept-cluster"
same_runs "$work/swept-local" "$work/swept-cluster"
echo "PASS"
