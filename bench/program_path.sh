# Sourced by the whole-program benchmarks: sets `program` to the ecosim they
# measure, the path given as $1 or else build/bench's program, else
# build/release's, and ends the script with a message when there is none.
program_path_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=${1:-}
if [[ -z $program ]]; then
  for candidate in "$program_path_repo/build/bench/ecosim" "$program_path_repo/build/release/ecosim"; do
    if [[ -x $candidate ]]; then program=$candidate; break; fi
  done
fi
if [[ -z $program || ! -x $program ]]; then
  echo "$(basename "$0"): no ecosim program found; build build/bench or pass its path" >&2
  exit 1
fi
program=$(realpath "$program")
