#!/usr/bin/env bash
# Builds and runs every test of ecosim, installing what the tests need when it
# is missing:
#   1. the optimised build and all its tests, long runs included;
#   2. the README's run command (run.sh) on a copy of this tree, in a private
#      mount namespace that hides the files of the tests' own packages, as a
#      machine that has never run the tests has it;
#   3. the program alone built with GCC for this CPU (-march=native, where the
#      CPU has FMA) and with GCC for aarch64 (run under qemu-user), each held
#      to the optimised build's recorded bytes over a table of seeded runs:
#      the same seed gives the same bytes on every compiler, library and CPU;
#   4. a build with Clang and libc++ (in place of GCC and libstdc++), with
#      AddressSanitizer and UndefinedBehaviorSanitizer stopping at the first
#      report, and all its tests but the long runs and the sweep engines
#      (which start daemons and run the optimised programs): every test
#      passes with either compiler and standard library, and the table of
#      seeded runs among them holds the Clang build to the same bytes;
#   5. a build with ThreadSanitizer (GCC) that stops at the first report, and
#      all its tests but the long runs and the sweep engines: the time step
#      and the frames run on several threads;
#   6. each fuzz target for FUZZ_SECONDS seconds (default 60) under both
#      sanitizers, starting from the corpus kept in fuzz/corpus.
# The sanitizer builds check the elementary functions against MPFR on a
# tenth of the optimised build's sample: they look for faults in the code,
# whose accuracy the optimised build measures.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
source "$root/tools/build-config.sh"

install_packages cmake g++ "${build_packages[@]}" "${test_packages[@]}"

echo "== optimised build =="
configure_and_build "$root/build/release" all -DCMAKE_BUILD_TYPE=Release -DECOSIM_TESTS=ON
ctest --test-dir "$root/build/release" --output-on-failure -j 2

echo "== the run command on a machine without the tests' packages =="
fresh=0
"$root/tools/fresh-machine-check.sh" || fresh=$?
if [ $fresh -eq 77 ]; then
  echo "test.sh: left out: hiding packages needs root or user namespaces"
elif [ $fresh -ne 0 ]; then
  exit $fresh
fi

echo "== the same bytes from other compilers and CPUs =="
replay() { bash "$root/tests/replay/replay_digests.sh" --check "$root/tests/replay/golden_digests.txt" "$@"; }
if grep -qw fma /proc/cpuinfo; then
  configure_and_build "$root/build/native" ecosim -DCMAKE_BUILD_TYPE=Release -DECOSIM_TESTS=OFF -DCMAKE_CXX_FLAGS=-march=native
  replay "$root/build/native/ecosim"
else
  echo "test.sh: this CPU has no FMA: the -march=native build would be the plain one, and is left out"
fi
configure_and_build "$root/build/aarch64" ecosim -DCMAKE_BUILD_TYPE=Release -DECOSIM_TESTS=OFF -DECOSIM_SWEEP=OFF \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++
replay qemu-aarch64 "$root/build/aarch64/ecosim"

echo "== Clang and libc++ build with AddressSanitizer and UndefinedBehaviorSanitizer =="
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
configure_and_build "$root/build/sanitize" all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECOSIM_SANITIZE=ON -DECOSIM_TESTS=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DECOSIM_LIBCXX=ON
ctest --test-dir "$root/build/sanitize" --output-on-failure -j 2 --label-exclude 'long|engines'

echo "== ThreadSanitizer build (GCC) =="
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
configure_and_build "$root/build/thread" all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECOSIM_SANITIZE=thread -DECOSIM_TESTS=ON
ctest --test-dir "$root/build/thread" --output-on-failure -j 2 --label-exclude 'long|engines'

if [ -f "$root/fuzz/run-fuzzers.sh" ]; then
  echo "== fuzzing =="
  "$root/fuzz/run-fuzzers.sh" "${FUZZ_SECONDS:-60}"
fi
