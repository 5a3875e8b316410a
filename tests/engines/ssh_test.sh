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
echo "PASS"
