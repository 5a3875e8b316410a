#!/usr/bin/env bash
# Builds ecosim and ecosim-sweep when needed, then runs ecosim in the current
# folder with the given arguments, for example: ./run.sh 200 0.5 400 10
# Build messages go to standard error, so standard output holds only the run;
# when nothing needs building, nothing of the build is printed at all.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/build-config.sh"

# The lines a build prints when it has nothing to do (Ninja, then Make).
up_to_date='^(ninja: no work to do\.|\[ *[0-9]+%\] Built target .*)$'
set +e
configure_and_build "$root/build/release" "ecosim ecosim-sweep" -DCMAKE_BUILD_TYPE=Release 2>&1 | grep -v -E "$up_to_date" >&2
built=${PIPESTATUS[0]}
set -e
if [ "$built" -ne 0 ]; then exit "$built"; fi
exec "$root/build/release/ecosim" "$@"
