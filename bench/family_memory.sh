#!/usr/bin/env bash
# Peak memory per family of an exploding world: the maximum resident set of
# a seeded run whose families double every generation from about 9,870 on,
# over the families of its last generation, the largest of the run. Frames
# are off but for generation 0, so the world and the step's own scratch are
# what is measured. Target: at most 150 bytes a family. The same number,
# with a margin, is what the run weighs the next step's families with
# (kStepPeakBytesPerFamily in simulation/program/family_room.h).
#
# Usage: bench/family_memory.sh [path/to/ecosim [option...]]
# Without an argument it takes build/bench's program, else build/release's.
# The options are added to the run's (--demography --events --families 1,
# say).
set -euo pipefail

source "$(dirname "$0")/program_path.sh"
shift || true
options=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '%-12s %12s %14s %16s\n' generations families "peak RSS (kB)" "bytes a family"
for generations in 9881 9882 9883 9884; do
  # The plain progress line at the end tells the last generation's families.
  /usr/bin/time -f '%M' -o rss "$program" "${options[@]}" -j 1 --progress --seed 1 "$generations" 0.01 200 1000000 \
    >/dev/null 2>progress || true
  families=$(grep -o '[0-9]* families' progress | tail -1 | cut -d' ' -f1)
  kilobytes=$(tail -1 rss)
  printf '%-12s %12s %14s %16.0f\n' "$generations" "$families" "$kilobytes" "$(echo "$kilobytes * 1024 / $families" | bc -l)"
done
