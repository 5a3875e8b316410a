#!/usr/bin/env bash
# ecosim as it is shipped, one part per call:
#   shipping_test.sh manual|completion|package|readme|configure BUILD_FOLDER SOURCE_FOLDER
# manual: each manual page is formatted by groff without a warning and names
#   every option and exit status its program's --help gives;
# completion: the bash completion functions, driven as bash drives them;
# package: the Debian package CPack makes passes lintian without an error,
#   holds what an install needs, and its programs run from where dpkg-deb
#   unpacks them;
# readme: the README's first run completes, prints what the README shows
#   (every line it quotes, in order) and writes the files it lists;
# configure: the build helper of run.sh and test.sh records a folder's
#   options only once a configure has worked, so one that failed (here, no
#   compiler) is tried again next time instead of building nothing.
set -euo pipefail
part=$1
build=$(realpath "$2")
source_dir=$(realpath "$3")
work=$(mktemp -d /tmp/ecosim-shipping-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Every option and exit status in a --help text, one per line.
help_terms() {
  "$1" --help | grep -oE -- '(^|[ [(])--?[a-z][a-z-]*' | sed 's/^[ [(]//' | sort -u
  "$1" --help | sed -n '/^Exit status/,/^$/p' | grep -oE '^ +[0-9]+' | tr -d ' '
}

manual() {
  local program page text term
  for program in ecosim ecosim-sweep; do
    page=$build/packaging/$program.1.gz
    [[ -f $page ]] || fail "no manual page $page"
    warnings=$(zcat "$page" | groff -k -ww -z -man 2>&1)
    [[ -z $warnings ]] || fail "groff warns on $program(1): $warnings"
    text=$(zcat "$page" | MANWIDTH=200 man -l - 2>/dev/null | col -b)
    for term in $(help_terms "$build/$program"); do
      grep -qF -- "$term" <<<"$text" || fail "$program(1) does not name $term from $program --help"
    done
    for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "SEE ALSO"; do
      grep -q "^$section" <<<"$text" || fail "$program(1) has no $section section"
    done
  done
  # help2man reads the sweep's synopsis and options off its --help: a line
  # per verb, and the options under a heading per verb.
  local synopsis verb
  synopsis=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$text")
  for verb in plan run collect plot analyze; do
    grep -q "^ *ecosim-sweep $verb DIR" <<<"$synopsis" || fail "ecosim-sweep(1)'s synopsis lacks $verb: $synopsis"
    # grep reads all of it (no -q): one that stops early ends sed by SIGPIPE,
    # which pipefail takes for a failure.
    sed -n '/^OPTIONS/,/^ENVIRONMENT/p' <<<"$text" | grep "^ *$verb:" >/dev/null ||
      fail "ecosim-sweep(1) has no options of $verb"
  done
}

# Completes the words given and prints the candidates, one per line.
complete_words() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}"
}

# expect_completion FUNCTION "EXPECTED CANDIDATES" WORD...
expect_completion() {
  local function=$1 expected=$2 got
  shift 2
  got=$(complete_words "$function" "$@" | sort | tr '\n' ' ')
  [[ $got == "$expected " ]] || fail "completing '$*': got '$got', expected '$expected '"
}

completion() {
  source "$source_dir/packaging/completion/ecosim"
  source "$source_dir/packaging/completion/ecosim-sweep"
  local ecosim=$build/ecosim sweep=$build/ecosim-sweep
  expect_completion _ecosim "--plot" "$ecosim" --pl
  expect_completion _ecosim "--params --plot --print-params --progress" "$ecosim" 200 --p
  expect_completion _ecosim "species.wolf.GrowthRate=" "$ecosim" --set species.wolf.Gr
  expect_completion _ecosim "weather.Dry.CoefficientOfLakeIncrease=" \
    "$ecosim" --set weather.Dry.CoefficientOfL
  # Every option of --help is offered, and nothing else (an option's line
  # starts "  -x, --name" or "      --name"; its help may name others).
  local all offered
  all=$("$ecosim" --help | sed -n '/^Options/,/^$/p' | grep -oE '^(  -[a-z], |      )--[a-z-]+' | grep -oE -- '-[a-z-]+' | sort)
  offered=$(complete_words _ecosim "$ecosim" - | sort)
  [[ $all == "$offered" ]] || fail "ecosim's options: offered $offered, --help lists $all"

  mkdir -p "$work/sweeps/done" "$work/sweeps/empty"
  touch "$work/sweeps/done/jobs.tsv"
  expect_completion _ecosim_sweep "run" "$sweep" r
  expect_completion _ecosim_sweep "--help --version" "$sweep" --
  expect_completion _ecosim_sweep "$work/sweeps/done" "$sweep" run "$work/sweeps/"
  expect_completion _ecosim_sweep "$work/sweeps/done $work/sweeps/empty" "$sweep" plan "$work/sweeps/"
  expect_completion _ecosim_sweep "plan plot" "$sweep" pl
  expect_completion _ecosim_sweep "analyze" "$sweep" an
  expect_completion _ecosim_sweep "slurm" "$sweep" run "$work/sweeps/done" --engine s
  expect_completion _ecosim_sweep "parallel slurm" "$sweep" run "$work/sweeps/done" --jobs 2 --engine ""
  expect_completion _ecosim_sweep "generation time" "$sweep" plot "$work/sweeps/done" --x ""
  expect_completion _ecosim_sweep "$work/sweeps/done $work/sweeps/empty" "$sweep" collect "$work/sweeps/done" \
    --out "$work/sweeps/"
  expect_completion _ecosim_sweep "" "$sweep" run "$work/x" --setup -
  expect_completion _ecosim_sweep "--samples --second-order --seeds --set --steps" "$sweep" plan "$work/x" --s
  expect_completion _ecosim_sweep "--sbatch --setup --sshlogin" "$sweep" run "$work/x" --s
  # Each verb is offered all its options, those of both engines for run.
  expect_completion _ecosim_sweep "--canvas --design --design-file --ecosim --frequency --levels --params --ranges \
--replicates --samples --second-order --seeds --set --steps --time-step" "$sweep" plan "$work/x" -
  expect_completion _ecosim_sweep "--dry-run --ecosim --engine --jobs --max-array-size --runs-per-task --sbatch \
--setup --sshlogin" "$sweep" run "$work/x" --dry-run -
  expect_completion _ecosim_sweep "--compress --out" "$sweep" collect "$work/x" -
  expect_completion _ecosim_sweep "--x" "$sweep" plot "$work/x" -
  expect_completion _ecosim_sweep "--design --method --outputs --ranges --resamples --second-order" "$sweep" analyze \
    "$work/x" -
  expect_completion _ecosim_sweep "lhs morris sobol" "$sweep" analyze "$work/x" --method ""
}

package() {
  (cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
  local version deb
  version=$("$build/ecosim" --version | cut -d' ' -f2)
  deb=$work/package/ecosim_${version}_$(dpkg --print-architecture).deb
  [[ -f $deb ]] || fail "no $deb"
  local errors
  errors=$(lintian --no-tag-display-limit "$deb" 2>/dev/null | grep '^E:' || true)
  [[ -z $errors ]] || fail "lintian: $errors"
  dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the package does not depend on libc6"
  [[ $(dpkg-deb -f "$deb" Recommends) == parallel ]] || fail "the package does not recommend GNU parallel"
  dpkg-deb -x "$deb" "$work/root"
  local file
  for file in usr/bin/ecosim usr/bin/ecosim-sweep usr/share/man/man1/ecosim.1.gz usr/share/man/man1/ecosim-sweep.1.gz \
    usr/share/bash-completion/completions/ecosim usr/share/bash-completion/completions/ecosim-sweep \
    usr/share/doc/ecosim/README.md usr/share/doc/ecosim/copyright usr/share/doc/ecosim/changelog.gz; do
    [[ -f $work/root/$file ]] || fail "the package lacks $file"
  done
  # Every page the README links to is installed beside it.
  local link
  for link in $(grep -o '](docs/[^)#]*' "$work/root/usr/share/doc/ecosim/README.md" | cut -c3-); do
    [[ -f $work/root/usr/share/doc/ecosim/$link ]] || fail "the README links to $link, which the package lacks"
  done
  # ecosim needs no library at all; ecosim-sweep finds the ecosim beside it.
  file "$work/root/usr/bin/ecosim" | grep -q 'statically linked' || fail "the packaged ecosim is not linked statically"
  local bin=$work/root/usr/bin
  (cd "$work" && "$bin/ecosim" --seed 3 20 0.5 50 10 >run.txt) || fail "the packaged ecosim failed"
  cmp -s "$work/run.txt" <(cd "$work/root" && "$build/ecosim" --seed 3 20 0.5 50 10) || fail "the packaged ecosim prints another run"
  "$bin/ecosim-sweep" plan "$work/sweep" --seeds 1-2 --steps 5 --time-step 0.5 --canvas 0 --frequency 1 >/dev/null
  "$bin/ecosim-sweep" run "$work/sweep" --jobs 1 >/dev/null 2>&1 || fail "the packaged ecosim-sweep could not run a sweep"
  "$bin/ecosim-sweep" collect "$work/sweep" >/dev/null || fail "the packaged ecosim-sweep could not collect a sweep"
}

readme() {
  local readme=$source_dir/README.md command shown
  command=$(sed -n '/^## A first run/,/^## /p' "$readme" | grep -m1 '^    ecosim ' | sed 's/^    ecosim //')
  [[ -n $command ]] || fail "the README shows no first run"
  # shellcheck disable=SC2086 # the command's words, as a shell would split them
  (cd "$work" && "$build/ecosim" $command >stdout.txt 2>stderr.txt) || fail "the README's first run, ecosim $command, failed"
  # The lines the README quotes of its output, "..." standing for the rest.
  shown=$(sed -n '/^## A first run/,/^## /p' "$readme" | sed -n '/It prints$/,/^and writes/p' | grep '^    ' | sed 's/^    //')
  [[ $(wc -l <<<"$shown") -ge 4 ]] || fail "the README quotes no output of its first run"
  local line at=0 found
  while IFS= read -r line; do
    [[ $line == ... ]] && continue
    found=$(tail -n +$((at + 1)) "$work/stdout.txt" | grep -n -m1 -xF -- "$line" | cut -d: -f1 || true)
    [[ -n $found ]] || fail "the README's first run does not print, in this order: $line"
    at=$((at + found))
  done <<<"$shown"
  local file
  for file in population_log.csv Animal_Sim.gif.out.gif population_plot.svg; do
    [[ -s $work/$file ]] || fail "the README's first run does not write $file"
  done
}

configure() {
  # shellcheck source=../../tools/build-config.sh
  source "$source_dir/tools/build-config.sh"
  local dir=$work/build
  if CXX=/nonexistent/c++ configure_and_build "$dir" help -DECOSIM_TESTS=OFF >"$work/first.log" 2>&1; then
    fail "a configure without a compiler succeeded"
  fi
  [[ ! -e $dir/ecosim-configure-options ]] || fail "a failed configure left its options recorded"
  configure_and_build "$dir" help -DECOSIM_TESTS=OFF >"$work/second.log" 2>&1 ||
    fail "the configure after a failed one failed: $(tail -n 5 "$work/second.log")"
  [[ -f $dir/ecosim-configure-options ]] || fail "a configure that worked left no record of its options"
}

"$part"
