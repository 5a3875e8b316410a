# Shared by run.sh and test.sh: configure a build folder (once) and build targets in it.
generator() {
  if command -v ninja >/dev/null 2>&1; then echo Ninja; else echo "Unix Makefiles"; fi
}

# configure_and_build <build folder> <target or "all"> [cmake -D options...]
configure_and_build() {
  local dir=$1 target=$2
  shift 2
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -G "$(generator)" "$@"
  fi
  cmake --build "$dir" --target "$target" -j "$(nproc)"
}
