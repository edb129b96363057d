#!/usr/bin/env bash
# Builds the benchmark and the editor without sanitizers and runs it in a
# private X server, so that the editor has a real window as it has for a user.
# Installs what it needs on Debian first. Arguments go to the benchmark
# (--runs N, --only NAME,..., --csv FILE); the figures are also written to
# build/bench/pelmora-bench.csv unless --csv names another file.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh" bench
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMORA_BENCH=ON >/dev/null
cmake --build "$build" --target pelmora_bench
csv=("--csv" "$build/pelmora-bench.csv")
for argument in "$@"; do [[ $argument == --csv ]] && csv=(); done
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$build/pelmora_bench" "${csv[@]}" "$@"
