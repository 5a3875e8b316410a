# Shared by run.sh, test.sh and bench/run.sh: configure a build folder and
# build targets in it.
build_config_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

generator() {
  if command -v ninja >/dev/null 2>&1; then echo Ninja; else echo "Unix Makefiles"; fi
}

# The Debian packages the build itself needs beyond a compiler and CMake:
# toml++, which reads the parameter file; zlib, with
# which ecosim-sweep compresses a census; and help2man, which writes the
# manual pages. Installed when missing, with apt's messages on standard
# error, so that run.sh's standard output holds only the run.
install_build_packages() {
  command -v dpkg >/dev/null 2>&1 || return 0
  local missing=() package
  for package in libtomlplusplus-dev zlib1g-dev help2man; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  {
    echo "installing ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
  } >&2
}

# configure_and_build <build folder> <targets or "all"> [cmake -D options...]
# Configures the folder the first time, and afresh (a new cache) whenever the
# options differ from those it was last configured with (kept beside the
# cache), so that a changed option is never silently ignored, an option left
# out is really gone, and a folder can change compilers.
configure_and_build() {
  local dir=$1 target=$2
  shift 2
  install_build_packages || return
  local stamp="$dir/ecosim-configure-options"
  local wanted
  wanted=$(printf '%s\n' "$@")
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$build_config_root" -B "$dir" -G "$(generator)" "$@"
    printf '%s\n' "$wanted" >"$stamp"
  elif [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
    cmake --fresh -S "$build_config_root" -B "$dir" -G "$(generator)" "$@"
    printf '%s\n' "$wanted" >"$stamp"
  fi
  # $target is split at spaces: "ecosim ecosim-sweep" builds both.
  # shellcheck disable=SC2086
  cmake --build "$dir" --target $target -j "$(nproc)"
}
