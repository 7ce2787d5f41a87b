# Shared by the scripts: paths, the build of each tree, and an X server for Wine when none is given.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${TELLUMORPH_JOBS:-$(nproc 2>/dev/null || echo 2)}

build_tree() {  # build_tree PRESET: configures and builds the tree of a preset of CMakePresets.json
  (cd "$root" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs")
}

test_tree() {  # test_tree PRESET: runs the tests of a test preset (its environment included)
  (cd "$root" && ctest --preset "$1" -j "$jobs")
}

# Starts a private Xvfb unless a display is already set (or TELLUMORPH_XVFB=1 forces one).
ensure_display() {
  if [ -n "${DISPLAY:-}" ] && [ "${TELLUMORPH_XVFB:-0}" != 1 ]; then return 0; fi
  local fifo
  fifo=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$fifo" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$fifo")"
  rm -f "$fifo"
  trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
}
