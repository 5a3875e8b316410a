#!/usr/bin/env bash
# GNU parallel over SSH: a private sshd on 127.0.0.1 with keys made here, the
# small sweep and a sweep over model parameters run through it, and every
# file of every run byte for byte the one of the same sweep run locally
# (same seeds). The working folders on the
# "other machine" are removed once the runs are back.
source "$(dirname "$0")/helpers.sh"
require parallel rsync ssh ssh-keygen /usr/sbin/sshd

port=22022
! (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "port $port is taken: another sshd runs here"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_ed25519"
cp "$work/user_ed25519.pub" "$work/authorized_keys"
mkdir -p "$work/log"
cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_ed25519
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100
MaxSessions 100
SetEnv SHLVL=1
CONFIG
mkdir -p /run/sshd  # sshd refuses to start without it
/usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/log/sshd.log" &
daemons+=($!)

ssh_command="ssh -p $port -i $work/user_ed25519 -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR $(id -un)@127.0.0.1"
deadline=$((SECONDS + 30))
until $ssh_command true 2>/dev/null; do
  ((SECONDS < deadline)) || fail "sshd on 127.0.0.1:$port accepts no login within 30 s"
  sleep 0.2
done

# GNU parallel makes ~/.parallel/tmp on the other machine; this test removes
# it again if it made it.
remote_tmp=$($ssh_command 'echo $HOME')/.parallel/tmp
if [[ ! -d $remote_tmp ]]; then extra_cleanup+=("rmdir '$remote_tmp' '${remote_tmp%/tmp}' 2>/dev/null"); fi
entries() { if [[ -d $1 ]]; then ls -A "$1" | wc -l; else echo 0; fi; }
leftovers_before=$(entries "$remote_tmp")

plan_small "$work/local"
"$sweep_bin" run "$work/local" --jobs 2
plan_small "$work/remote"
"$sweep_bin" run "$work/remote" --sshlogin "2/$ssh_command"
every_run_done "$work/remote"
same_runs "$work/local" "$work/remote"
[[ $(entries "$remote_tmp") == "$leftovers_before" ]] || fail "working folders left in $remote_tmp"
"$sweep_bin" collect "$work/remote"

echo "== a sweep over model parameters: the base parameter file goes with each block =="
plan_swept "$work/swept-local"
"$sweep_bin" run "$work/swept-local" --jobs 2 --ecosim "$ecosim_bin"
plan_swept "$work/swept-remote"
"$sweep_bin" run "$work/swept-remote" --ecosim "$ecosim_bin" --sshlogin "2/$ssh_command"
every_run_done "$work/swept-remote"
same_runs "$work/swept-local" "$work/swept-remote"
[[ $(entries "$remote_tmp") == "$leftovers_before" ]] || fail "working folders left in $remote_tmp"
echo "== the runner killed with SIGKILL midway, then resumed =="
plan_interrupted() { "$sweep_bin" plan "$1" --seeds 1-16 --steps 300 --time-step 0.5 --canvas 0,24 --frequency 30 >/dev/null; }
# start_midway <sweep>: plans it and runs it over SSH in the background
# ($runner) until its first run has come back.
start_midway() {
  plan_interrupted "$1"
  "$sweep_bin" run "$1" --sshlogin "2/$ssh_command" >/dev/null 2>&1 &
  runner=$!
  local deadline=$((SECONDS + 120))
  until [[ -n $(find "$1/runs" -name exit_status 2>/dev/null) ]]; do
    ((SECONDS < deadline)) || fail "no run came back within 120 s"
    sleep 0.05
  done
}
plan_interrupted "$work/killed-local"
"$sweep_bin" run "$work/killed-local" --jobs 2 >/dev/null
start_midway "$work/killed"
kill -KILL "$runner"
wait "$runner" 2>/dev/null || true
deadline=$((SECONDS + 120))
until output=$("$sweep_bin" run "$work/killed" --sshlogin "2/$ssh_command" 2>&1); do
  grep -q "another ecosim-sweep run is running this sweep" <<<"$output" || fail "resume over SSH: $output"
  ((SECONDS < deadline)) || fail "the sweep is still held 120 s after its runner was killed"
done
"$sweep_bin" collect "$work/killed" >/dev/null
"$sweep_bin" collect "$work/killed-local" >/dev/null
for table in census.csv summary.csv; do
  cmp -s "$work/killed/$table" "$work/killed-local/$table" || fail "$table after SIGKILL and resume over SSH differs from the local sweep's"
done
# The blocks the kill cut short left their working folders on the other
# machine; the resume brought their runs back and removed them.
[[ $(entries "$remote_tmp") == "$leftovers_before" ]] || fail "working folders left in $remote_tmp after the resume"

echo "== the runner killed with SIGKILL, then a dry run, then the sweep run on this machine =="
# Every run but run 1 holds until the test ends, so both blocks are surely
# cut short, one of them with a run done on the other machine.
cat >"$work/held-ecosim" <<HELD
#!/bin/sh
case " \$* " in *" --output-dir runs/1 "*) ;; *) while :; do sleep 0.1; done ;; esac
exec "$ecosim_bin" "\$@"
HELD
chmod +x "$work/held-ecosim"
plan_interrupted "$work/held"
"$sweep_bin" run "$work/held" --ecosim "$work/held-ecosim" --sshlogin "2/$ssh_command" >/dev/null 2>&1 &
runner=$!
deadline=$((SECONDS + 120))
until [[ -n $(find "$remote_tmp" -newer "$work/held-ecosim" -path '*/runs/1/exit_status' 2>/dev/null) ]]; do
  ((SECONDS < deadline)) || fail "run 1 did not end on the other machine within 120 s"
  sleep 0.05
done
kill -KILL "$runner"
wait "$runner" 2>/dev/null || true
deadline=$((SECONDS + 120))
until output=$("$sweep_bin" run "$work/held" --dry-run 2>&1); do
  grep -q "another ecosim-sweep run is running this sweep" <<<"$output" || fail "dry run after SIGKILL: $output"
  ((SECONDS < deadline)) || fail "the sweep is still held 120 s after its runner was killed"
done
(($(entries "$remote_tmp") > leftovers_before)) || fail "the killed blocks left no folder in $remote_tmp"
output=$("$sweep_bin" run "$work/held" --jobs 2 2>&1) || fail "the sweep run on this machine after SIGKILL: $output"
[[ $output == "32 runs: 1 done before, 31 to run"* ]] || fail "run 1, done on the other machine, did not come back: $output"
[[ $(entries "$remote_tmp") == "$leftovers_before" ]] || fail "working folders left in $remote_tmp by a run on this machine"
"$sweep_bin" collect "$work/held" >/dev/null
cmp -s "$work/held/census.csv" "$work/killed-local/census.csv" || fail "census.csv after SIGKILL and a resume on this machine"

echo "== the runner stopped with SIGTERM midway brings back and removes what its blocks left =="
start_midway "$work/stopped"
kill -TERM "$runner"
wait "$runner" || true
sleep 2  # the runs a block had started end on the other machine
[[ $(entries "$remote_tmp") == "$leftovers_before" ]] || fail "working folders left in $remote_tmp after SIGTERM"
"$sweep_bin" run "$work/stopped" --sshlogin "2/$ssh_command" >/dev/null
"$sweep_bin" collect "$work/stopped" >/dev/null
cmp -s "$work/stopped/census.csv" "$work/killed-local/census.csv" || fail "census.csv after SIGTERM and resume over SSH"
[[ $(entries "$remote_tmp") == "$leftovers_before" ]] || fail "working folders left in $remote_tmp after the resume"
echo "PASS"
