#!/usr/bin/env bash
# fresh-machine-check.sh [RUN ARGS...]
# The README's run command as a new machine sees it: a copy of this tree, with
# no build folder, run with ./run.sh while the files of the tests' own -dev
# packages (test_packages in build-config.sh: MPFR, giflib, libc++,
# GoogleTest, ...) are hidden. The hiding is an overlay on /usr in a private
# mount namespace whose upper layer deletes those files, so nothing outside
# this command sees it. The run must build both programs and their manual
# pages, and write its census, log and GIF; the configure must say that the
# tests were left out, which shows the hiding worked.
#
# Needs root, or user namespaces that may mount an overlay. Exit 0 when the
# run command works; 1 with the build's first errors when it does not; 77
# when the packages cannot be hidden here (not root, no user namespaces).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/build-config.sh"
[ $# -gt 0 ] || set -- --seed 1 20 0.5 100 5

scratch=$(mktemp -d /tmp/ecosim-fresh.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/project" "$scratch/upper" "$scratch/work" "$scratch/run"

# The tree as it stands, committed or not, without its build folders.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$scratch/project"

# A whiteout (a character device 0/0) in the upper layer deletes a file.
hidden=0
for package in "${test_packages[@]}"; do
  [[ $package == *-dev ]] || continue
  while read -r path; do
    [[ $path == /usr/include/* || $path == /usr/lib/* || $path == /usr/share/cmake* ]] || continue
    [ -f "$path" ] || [ -L "$path" ] || continue
    mkdir -p "$scratch/upper$(dirname "${path#/usr}")"
    mknod "$scratch/upper${path#/usr}" c 0 0 2>/dev/null || { echo "fresh-machine-check: cannot make whiteouts (needs root)"; exit 77; }
    hidden=$((hidden + 1))
  done < <(dpkg -L "$package" 2>/dev/null || true)
done

namespace=(unshare -m)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -r -m)
set +e
"${namespace[@]}" bash -c '
  mount -t overlay overlay -o "lowerdir=/usr,upperdir=$1/upper,workdir=$1/work" /usr || exit 77
  shift
  cd "$0/run" && "$0/project/run.sh" "$@" >stdout.txt 2>stderr.txt' "$scratch" "$scratch" "$@"
status=$?
set -e
if [ $status -eq 77 ]; then
  echo "fresh-machine-check: cannot hide the tests' packages here (needs root or user namespaces)"
  exit 77
fi
fail() {
  echo "fresh-machine-check: $1"
  grep -m 5 -i -B1 -A3 'error' "$scratch/run/stderr.txt" || tail -n 20 "$scratch/run/stderr.txt"
  exit 1
}
[ $status -eq 0 ] || fail "./run.sh $* failed with status $status on a machine without the tests' packages"
grep -q 'The tests are not built' "$scratch/run/stderr.txt" ||
  fail "the tests' packages were not hidden: the configure built the tests"
for made in run/population_log.csv run/Animal_Sim.gif.out.gif project/build/release/ecosim-sweep \
  project/build/release/packaging/ecosim.1.gz project/build/release/packaging/ecosim-sweep.1.gz; do
  [ -s "$scratch/$made" ] || fail "./run.sh $* did not make $made"
done
echo "fresh-machine-check: ./run.sh $* built and ran in $SECONDS s with $hidden files of the tests' packages hidden"
