#!/usr/bin/env bash
# Builds the editor and starts it, optionally opening the .zel file given as
# the first argument. Installs what it needs on Debian first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

needs_desktop() {
  echo "Pelmora needs a desktop: $1. Run it inside an X session (or under xvfb-run)." >&2
  exit 1
}

[[ -n "${DISPLAY:-}" ]] || needs_desktop "no X display is set (DISPLAY is empty)"
"$root/scripts/install-deps.sh" run
timeout 10 xdpyinfo >/dev/null 2>&1 || needs_desktop "the X display '$DISPLAY' cannot be reached"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pelmora

# The editor runs in its build folder, where the build put its two fonts, so a
# file named relative to where this script was started is made absolute first.
args=()
if [[ $# -gt 0 ]]; then
  if [[ -n "$1" ]]; then args=("$(realpath -m -- "$1")"); else args=(""); fi
fi
cd "$build"
exec ./pelmora "${args[@]}"
