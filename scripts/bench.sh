#!/usr/bin/env bash
# Builds the benchmark without sanitizers and runs it, in a private X server
# so that the drawing figure uses a real window.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh" test
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMORA_BENCH=ON >/dev/null
cmake --build "$build" --target pelmora_bench
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ./pelmora_bench
