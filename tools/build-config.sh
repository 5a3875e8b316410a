# Shared by run.sh, test.sh and bench/run.sh: configure a build folder and
# build targets in it.
build_config_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

generator() {
  if command -v ninja >/dev/null 2>&1; then echo Ninja; else echo "Unix Makefiles"; fi
}

# install_packages <package>...: installs the Debian packages among those
# given that are missing, with apt's messages on standard error. Nothing
# beyond need (no recommended packages), and an install changes how the
# machine runs as little as it can: no service a package ships is started
# (a policy-rc.d that refuses, unless the machine has its own) or left
# enabled at boot (its units are disabled again). The tests start their own
# daemons from private configurations.
install_packages() {
  command -v dpkg >/dev/null 2>&1 || return 0
  local missing=() package
  # Installed, not merely known: a removed package keeps its configuration
  # files, and `dpkg -s` still answers for it.
  for package in "$@"; do
    [ "$(dpkg-query -W -f '${Status}' "$package" 2>/dev/null)" = "install ok installed" ] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo="" policy=/usr/sbin/policy-rc.d own_policy=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null && $sudo chmod 755 "$policy" && own_policy=1
  fi
  # A package of another architecture (zlib1g-dev:arm64, for the cross
  # build) is found only once dpkg knows that architecture.
  local arch
  for package in "${missing[@]}"; do
    [[ $package == *:* ]] || continue
    arch=${package##*:}
    [ "$arch" != "$(dpkg --print-architecture)" ] || continue
    dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
  done
  local status=0 before
  before=$(dpkg-query -W -f '${Package}\n' | sort)
  {
    echo "installing ${missing[*]}"
    $sudo apt-get update -q &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  } >&2 || status=$?
  [ -z "$own_policy" ] || $sudo rm -f "$policy"
  [ $status -eq 0 ] || return $status
  # Every package this install brought, those pulled in as dependencies too
  # (slurm-wlm brings slurmctld and slurmd, which ship the services).
  local unit
  for package in $(comm -13 <(printf '%s\n' "$before") <(dpkg-query -W -f '${Package}\n' | sort)); do
    while read -r unit; do
      case $unit in
        /lib/systemd/system/*.service | /lib/systemd/system/*.socket | /usr/lib/systemd/system/*.service | /usr/lib/systemd/system/*.socket)
          $sudo systemctl disable --quiet "${unit##*/}" >/dev/null 2>&1 || true ;;
        /etc/init.d/*) $sudo update-rc.d "${unit##*/}" disable >/dev/null 2>&1 || true ;;
      esac
    done < <(dpkg -L "$package" 2>/dev/null)
  done
}

# The Debian packages the build itself needs beyond a compiler and CMake:
# toml++, which reads the parameter file; zlib, with which ecosim-sweep
# compresses a census; and help2man, which writes the manual pages.
build_packages=(libtomlplusplus-dev zlib1g-dev help2man)

# What the tests alone need, on top of the build's packages. The pictures'
# tests read the plot with xmllint, draw it with librsvg and Chromium, and
# read their PNGs with ImageMagick; the Debian package is built with
# dpkg-dev's tools and checked by lintian; MPFR is the exact reference of the
# elementary functions' tests; Clang, libc++, the aarch64 cross compiler
# with its zlib (ecosim links zlib) and qemu-user make the other builds;
# GNU parallel, SSH and Slurm are the
# engines ecosim-sweep drives, for its end-to-end tests; Node.js drives
# Chromium through the page of --serve.
test_packages=(ninja-build clang libgtest-dev libbenchmark-dev libgif-dev libclang-rt-14-dev libtsan2 libxml2-utils
  librsvg2-bin chromium imagemagick dpkg-dev lintian file libmpfr-dev libc++-dev libc++abi-dev
  g++-aarch64-linux-gnu zlib1g-dev:arm64 qemu-user slurm-wlm munge openssh-server openssh-client parallel rsync nodejs)

install_build_packages() {
  install_packages "${build_packages[@]}"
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
  # The options are recorded only once a configure has succeeded: a failed
  # one (a missing package, a wrong compiler) is tried afresh next time.
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
    rm -f "$stamp"
    if [ -f "$dir/CMakeCache.txt" ]; then
      cmake --fresh -S "$build_config_root" -B "$dir" -G "$(generator)" "$@" || return
    else
      cmake -S "$build_config_root" -B "$dir" -G "$(generator)" "$@" || return
    fi
    printf '%s\n' "$wanted" >"$stamp"
  fi
  # $target is split at spaces: "ecosim ecosim-sweep" builds both.
  # shellcheck disable=SC2086
  cmake --build "$dir" --target $target -j "$(nproc)"
}
