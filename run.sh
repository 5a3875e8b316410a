#!/usr/bin/env bash
# Builds ecosim when needed, then runs it in the current folder with the given
# arguments, for example: ./run.sh 200 0.5 400 10
# Build messages go to standard error, so standard output holds only the run.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/build-config.sh"
configure_and_build "$root/build/release" ecosim -DCMAKE_BUILD_TYPE=Release >&2
exec "$root/build/release/ecosim" "$@"
