#!/usr/bin/env bash
# GNU parallel on this machine: a sweep's runs are byte for byte the runs
# ecosim makes when called by hand; a sweep killed midway resumes without
# running again what was done; failed runs are listed and run again; the
# divergence table agrees with the runs counted by hand.
source "$(dirname "$0")/helpers.sh"
require parallel

echo "== a small sweep against ecosim called by hand =="
plan_small "$work/a"
"$sweep_bin" run "$work/a" --jobs 2
every_run_done "$work/a"
run_by_hand "$work/a" "$work/by-hand"
same_runs "$work/a" "$work/by-hand"
touch "$work/marker"
sleep 1
output=$("$sweep_bin" run "$work/a" --jobs 2)
[[ $output == "8 runs: 8 done before, 0 to run" ]] || fail "a finished sweep ran again: $output"
[[ -z $(find "$work/a/runs" -newer "$work/marker") ]] || fail "a finished sweep's files were touched"

echo "== killed midway, then resumed =="
"$sweep_bin" plan "$work/b" --seeds 1-20 --steps 300 --time-step 0.1,0.5 --canvas 0 --frequency 1000 >/dev/null
"$sweep_bin" run "$work/b" --jobs 2 --ecosim "$slow_ecosim" >"$work/b-first.txt" 2>&1 &
runner=$!
deadline=$((SECONDS + 120))
while (($(find "$work/b/runs" -name exit_status 2>/dev/null | wc -l) < 4)); do
  ((SECONDS < deadline)) || fail "no run ended within 120 s"
  sleep 0.05
done
status=0
second=$("$sweep_bin" run "$work/b" --jobs 2 2>&1) || status=$?
((status == 1)) && grep -q "another ecosim-sweep run is running this sweep" <<<"$second" ||
  fail "a second runner on a running sweep was not refused: $second"
kill -TERM "$runner"
status=0
wait "$runner" || status=$?
((status == 1)) || fail "a stopped sweep ended with status $status, not 1: $(cat "$work/b-first.txt")"
# Nothing the sweep started runs on in its folder.
for cwd in /proc/[0-9]*/cwd; do
  [[ $(readlink "$cwd" 2>/dev/null) != "$work/b" ]] || fail "process ${cwd#/proc/} still runs in the stopped sweep"
done
# Done are the runs that ended with a result (0, or 3 for a diverged run); a
# run the stop cut short may have written its status too, and runs again.
done_before=$(cat /dev/null "$work"/b/runs/*/exit_status 2>/dev/null | grep -cx -e 0 -e 3 || true)
((done_before < 40)) || fail "the sweep was not stopped midway"
touch "$work/marker"
sleep 1
output=$("$sweep_bin" run "$work/b" --jobs 2)
echo "$output"
grep -qx "40 runs: $done_before done before, $((40 - done_before)) to run" <<<"$output" || fail "resume: $output"
every_run_done "$work/b"
changed=$(find "$work/b/runs" -name exit_status ! -newer "$work/marker" | wc -l)
((changed == done_before)) || fail "$done_before runs were done before, but $changed exit statuses are older than the resume"

echo "== the table against runs counted by hand =="
"$sweep_bin" collect "$work/b" >"$work/table.txt"
cat "$work/table.txt"
for timeStep in 0.1 0.5; do
  diverged=0
  while IFS=$'\t' read -r id _ _ step _; do
    [[ $step == "$timeStep" ]] && [[ $(cat "$work/b/runs/$id/exit_status") == 3 ]] && diverged=$((diverged + 1))
  done < <(tail -n +2 "$work/b/jobs.tsv")
  row=$(awk -v t="$timeStep" '$1 == 300 && $2 == t' "$work/table.txt")
  read -r _ _ _ _ runs counted _ _ left <<<"$row"
  [[ $runs == 20 && $counted == "$diverged" && $left == 0 ]] || fail "time step $timeStep: table row \"$row\", by hand $diverged of 20 diverged"
done
[[ $(wc -l <"$work/b/summary.csv") == 41 ]] || fail "summary.csv does not hold 40 runs"
rows=1
for log in "$work"/b/runs/*/population_log.csv; do rows=$((rows + $(wc -l <"$log") - 1)); done
[[ $(wc -l <"$work/b/census.csv") == "$rows" ]] || fail "census.csv does not hold every log row"

echo "== a sweep over model parameters, with a base parameter file =="
status=0
refused=$("$sweep_bin" plan "$work/typo" --ecosim "$ecosim_bin" --seeds 1 --steps 30 --time-step 0.5 --canvas 0 --frequency 1000 \
  --set species.wolf.Growthrate=-0.02,0 2>&1) || status=$?
((status == 2)) && grep -q "did you mean species.wolf.GrowthRate" <<<"$refused" ||
  fail "a misspelt key was not refused with ecosim's message (status $status): $refused"
[[ ! -e $work/typo ]] || fail "a refused plan created its folder"
plan_swept "$work/p"
[[ $(head -n 1 "$work/p/jobs.tsv") == $'id\tseed\tnumGens\ttimeStep\tcanvasWidth\timageFrequency\tspecies.human.initial_population\tfeeding.crowding_floor' ]] ||
  fail "the job list's header: $(head -n 1 "$work/p/jobs.tsv")"
cmp -s "$work/wolves.toml" "$work/p/parameters.toml" || fail "the base parameter file was not copied into the sweep"
"$sweep_bin" run "$work/p" --jobs 2 --ecosim "$ecosim_bin"
every_run_done "$work/p"
run_by_hand "$work/p" "$work/p-by-hand"
same_runs "$work/p" "$work/p-by-hand"
# toml_value <file> <dotted key>: the value ecosim wrote for the key.
toml_value() {
  awk -v section="[${2%.*}]" -v key="${2##*.}" '/^\[/ { inside = $0 == section } inside && $1 == key && $2 == "=" { print $3; exit }' "$1"
}
# same_value <written> <planned>: "none" is written as text, numbers in their shortest form.
same_value() { [[ $1 == "\"$2\"" ]] || awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == b) }'; }
while IFS=$'\t' read -r id _ _ _ _ _ humans floor; do
  written=$work/p/runs/$id/parameters.toml
  same_value "$(toml_value "$written" species.human.initial_population)" "$humans" &&
    same_value "$(toml_value "$written" feeding.crowding_floor)" "$floor" &&
    same_value "$(toml_value "$written" species.wolf.GrowthRate)" -0.02 ||
    fail "run $id: its parameters.toml does not hold $humans humans, the floor $floor and the base file's growth rate"
done < <(tail -n +2 "$work/p/jobs.tsv")
"$sweep_bin" collect "$work/p" >"$work/p-table.txt"
cat "$work/p-table.txt"
front=id,seed,numGens,timeStep,canvasWidth,imageFrequency,species.human.initial_population,feeding.crowding_floor
[[ $(head -n 1 "$work/p/census.csv") == "$front,Generation,rabbit,sheep,deer,wolf,human,plant_mass" ]] ||
  fail "census.csv's header: $(head -n 1 "$work/p/census.csv")"
[[ $(head -n 1 "$work/p/summary.csv") == "$front,exit_status,"* ]] || fail "summary.csv's header: $(head -n 1 "$work/p/summary.csv")"
# At generation 0 the humans are the swept initial population, exactly.
first=$(awk -F, '$9 == "0" { print $7 "," $14 }' "$work/p/census.csv")
[[ $first == $'2,2\n2,2\n2,2\n2,2\n7,7\n7,7\n7,7\n7,7' ]] || fail "generation 0's humans against the swept population: $first"
for humans in 2 7; do
  for floor in none 0; do
    diverged=0
    while IFS=$'\t' read -r id _ _ _ _ _ h f; do
      [[ $h == "$humans" && $f == "$floor" && $(cat "$work/p/runs/$id/exit_status") == 3 ]] && diverged=$((diverged + 1))
    done < <(tail -n +2 "$work/p/jobs.tsv")
    row=$(awk -v h="$humans" -v f="$floor" '$5 == h && $6 == f' "$work/p-table.txt")
    read -r _ _ _ _ _ _ runs counted _ _ left <<<"$row"
    [[ $runs == 2 && $counted == "$diverged" && $left == 0 ]] ||
      fail "humans $humans, floor $floor: table row \"$row\", by hand $diverged of 2 diverged"
  done
done

echo "== SIGKILL at random moments, then resumed: the tables of an uninterrupted sweep =="
plan_kill() { "$sweep_bin" plan "$1" --seeds 1-16 --steps 300 --time-step 0.2,0.5 --canvas 0 --frequency 1000 >/dev/null; }
plan_kill "$work/whole"
"$sweep_bin" run "$work/whole" --jobs 2 >/dev/null
"$sweep_bin" collect "$work/whole" >"$work/whole-table.txt"
# resume <sweep>: runs it again until it is not refused, as a user would
# while an engine a killed runner left still ends.
resume() {
  local deadline=$((SECONDS + 120)) output
  until output=$("$sweep_bin" run "$1" --jobs 2 2>&1); do
    grep -q "another ecosim-sweep run is running this sweep" <<<"$output" || fail "resume of $1: $output"
    ((SECONDS < deadline)) || fail "$1 is still held 120 s after its runner was killed: $output"
  done
}
for trial in 1 2 3 4; do
  sweep=$work/killed-$trial
  plan_kill "$sweep"
  # Each run pauses after it, so the runner is surely still running when
  # the signal comes, however fast the machine.
  "$sweep_bin" run "$sweep" --jobs 2 --ecosim "$slow_ecosim" >/dev/null 2>&1 &
  runner=$!
  sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
  kill -KILL "$runner"
  wait "$runner" || true
  # Trials 3 and 4 kill GNU parallel too, as `kill -KILL -- -<group>` would:
  # its runs, each in a process group of its own, run on and keep the lock.
  if ((trial >= 3)) && read -r group _ <"$sweep/.run.lock" 2>/dev/null && [[ -n $group ]]; then
    kill -KILL -- "-$group" 2>/dev/null || true
  fi
  resume "$sweep"
  "$sweep_bin" collect "$sweep" >"$work/killed-table.txt"
  for table in census.csv summary.csv; do
    cmp -s "$work/whole/$table" "$sweep/$table" || fail "trial $trial: $table differs from the uninterrupted sweep's"
  done
  diff <(head -n -1 "$work/whole-table.txt") <(head -n -1 "$work/killed-table.txt") >/dev/null ||
    fail "trial $trial: the table differs from the uninterrupted sweep's"
  [[ -z $(ls "$sweep/parallel") ]] || fail "trial $trial: pending lists are left: $(ls "$sweep/parallel")"
done

echo "== a run whose outputs collect rejects runs again =="
sweep=$work/killed-1
cp "$sweep/runs/5/job.tsv" "$work/job-5.tsv"
sed -i 's/^5\t5\t/5\t55\t/' "$sweep/runs/5/job.tsv"      # another seed's outputs
head -c -20 "$sweep/runs/7/population_log.csv" >"$work/cut" && mv "$work/cut" "$sweep/runs/7/population_log.csv"
status=0
"$sweep_bin" collect "$sweep" >/dev/null 2>"$work/rejected.txt" || status=$?
((status == 1)) && grep -q "^run 5 (seed 5; .*) is left out: its job.tsv records another run" "$work/rejected.txt" &&
  grep -q "^run 7 (seed 7; .*) is left out: its census log" "$work/rejected.txt" || fail "collect: $(cat "$work/rejected.txt")"
output=$("$sweep_bin" run "$sweep" --jobs 2)
grep -qx "32 runs: 30 done before, 2 to run" <<<"$output" || fail "the rejected runs were not run again: $output"
"$sweep_bin" collect "$sweep" >/dev/null
cmp -s "$work/whole/census.csv" "$sweep/census.csv" || fail "the census after the rejected runs ran again"

echo "== a plan cut short or listing a run twice is refused =="
cp -r "$work/whole" "$work/cut"
head -c -3 "$work/whole/jobs.tsv" >"$work/cut/jobs.tsv"  # the last frequency 1000 becomes 10
for verb in run collect; do
  status=0
  output=$("$sweep_bin" "$verb" "$work/cut" 2>&1) || status=$?
  ((status == 1)) && [[ $output == "ecosim-sweep: \"$work/cut/jobs.tsv\":33: the last line has no newline: the list was cut short" ]] ||
    fail "$verb on a plan cut short (status $status): $output"
done
status=0
output=$("$sweep_bin" plan "$work/twice" --seeds 1-3,2-4 --steps 300 --time-step 0.5 --canvas 0 --frequency 1000 2>&1) || status=$?
((status == 2)) && grep -q 'invalid --seeds "1-3,2-4": the value 2 is given twice' <<<"$output" || fail "seeds given twice (status $status): $output"
[[ ! -e $work/twice ]] || fail "a refused plan wrote its folder"

echo "== a full disk and a read-only folder each say so once =="
mkdir -p "$work/small"
mount -t tmpfs -o size=300k tmpfs "$work/small" || fail "cannot mount a small tmpfs (the test runs as root)"
extra_cleanup+=("umount '$work/small'")
"$sweep_bin" plan "$work/small/s" --seeds 1-8 --steps 300 --time-step 0.5 --canvas 64 --frequency 10 >/dev/null
status=0
"$sweep_bin" run "$work/small/s" --jobs 2 --ecosim "$ecosim_bin" >/dev/null 2>"$work/full.txt" || status=$?
cat "$work/full.txt"
((status == 1)) && grep -q "^ecosim-sweep: the disk holding \"$work/small/s\" is full" "$work/full.txt" ||
  fail "a full disk (status $status): $(cat "$work/full.txt")"
! grep -q "I/O error" "$work/full.txt" || fail "the shell's own errors reached the user"
(($(grep -c "cannot write" "$work/full.txt") <= 1)) || fail "the same failure said more than once"
mount -o remount,ro "$work/small"
status=0
output=$("$sweep_bin" run "$work/small/s" 2>&1) || status=$?
((status == 1)) && [[ $output == "ecosim-sweep: cannot write in \"$work/small/s\" (Read-only file system), where the runs go;"* ]] ||
  fail "a read-only sweep (status $status): $output"
status=0
"$sweep_bin" collect "$work/small/s" --out "$work/small-tables" --compress >/dev/null 2>&1 || status=$?
((status == 1)) && [[ $(zcat "$work/small-tables/census.csv.gz" | head -n 1) == id,seed,* ]] &&
  (($(wc -l <"$work/small-tables/summary.csv") == 9)) || fail "a read-only sweep collected elsewhere (status $status)"

echo "== a design killed midway and resumed gives the tables of a design run straight through =="
printf '%s\n' "species.wolf.GrowthRate -0.03 0.01" "species.wolf.initial_population 20 160" >"$work/ranges.txt"
for study in d1 d2; do
  "$sweep_bin" plan "$work/$study" --design sobol --ranges "$work/ranges.txt" --samples 4 --replicates 2 --steps 100 \
    --time-step 0.5 --canvas 0 --frequency 1000 >/dev/null
done
"$sweep_bin" run "$work/d1" --jobs 2 >/dev/null
"$sweep_bin" run "$work/d2" --jobs 2 --ecosim "$slow_ecosim" >"$work/d2-first.txt" 2>&1 &
runner=$!
deadline=$((SECONDS + 120))
while (($(find "$work/d2/runs" -name exit_status 2>/dev/null | wc -l) < 4)); do
  ((SECONDS < deadline)) || fail "no run of the design ended within 120 s"
  sleep 0.05
done
kill -TERM "$runner"
wait "$runner" || true
output=$("$sweep_bin" run "$work/d2" --jobs 2)
grep -q "to run" <<<"$output" || fail "the design did not resume: $output"
for study in d1 d2; do
  "$sweep_bin" collect "$work/$study" >/dev/null || fail "$study: collect failed"
  "$sweep_bin" analyze "$work/$study" --resamples 100 >/dev/null 2>&1 || fail "$study: analyze failed"
done
for table in model_input.txt model_output.txt seed_variance.csv extinction.csv sensitivity.csv; do
  cmp -s "$work/d1/$table" "$work/d2/$table" || fail "$table differs between the resumed design and the straight one"
done
[[ $(grep -vc '^#' "$work/d1/model_output.txt") == 16 ]] || fail "model_output.txt does not hold the design's 16 rows"

echo "== a refused command line says why in one line =="
for command in "run" "run $work/c --jobs 0" "plan $work/c --seeds 1" "collect $work/c --out"; do
  status=0
  # shellcheck disable=SC2086
  output=$("$sweep_bin" $command 2>&1) || status=$?
  ((status == 2)) && [[ $output == "ecosim-sweep: "*" (see ecosim-sweep --help)" && $(wc -l <<<"$output") == 1 ]] ||
    fail "ecosim-sweep $command (status $status): $output"
done

echo "== a failed run is listed, then run again =="
"$sweep_bin" plan "$work/c" --seeds 1-3 --steps 10 --time-step 0.5 --canvas 0 --frequency 1 >/dev/null
cat >"$work/failing-ecosim" <<SCRIPT
#!/bin/sh
if [ "\$2" = 2 ]; then echo 'ecosim: no space left' >&2; exit 1; fi
exec "$ecosim_bin" "\$@"
SCRIPT
chmod +x "$work/failing-ecosim"
status=0
"$sweep_bin" run "$work/c" --ecosim "$work/failing-ecosim" || status=$?
((status == 1)) || fail "a sweep with a failed run ended with status $status"
status=0
"$sweep_bin" collect "$work/c" >/dev/null 2>"$work/listed.txt" || status=$?
((status == 1)) || fail "collect with a failed run ended with status $status"
grep -qx "run 2 (seed 2; 10 0.5 0 1) is left out: ecosim ended with status 1: \"ecosim: no space left\"" "$work/listed.txt" ||
  fail "the failed run is not listed: $(cat "$work/listed.txt")"
grep -qx "2,2,10,0.5,0,1,1,,,,,,,,," "$work/c/summary.csv" || fail "the failed run's summary row is missing"
output=$("$sweep_bin" run "$work/c")
grep -q "1 to run" <<<"$output" || fail "the failed run was not run again: $output"
"$sweep_bin" collect "$work/c" >/dev/null
echo "PASS"
