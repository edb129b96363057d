#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers and
# runs every test: unit tests, the file reader's fuzzer, and the real program
# driven in private X servers. Installs what it needs on Debian first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh" test

build="$root/build/test"
# Every C, C++ and header file in the committed layout (.clang-format).
(cd "$root" && git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELMORA_TESTS=ON -DPELMORA_SANITIZE=ON -DPELMORA_FUZZ=ON -DPELMORA_BENCH=ON >/dev/null
cmake --build "$build"

# The unit tests that install the mouse driver need an X server; the tests of
# the real program start their own.
# Xvfb picks a free display number itself and writes it to the file.
# -noreset: by default the server resets itself whenever its last client
# leaves, and a client that connects during that reset is dropped. Each unit
# test is a short process of its own, so the count of clients often falls to
# zero; a test starting at that moment found no X server and could not install
# the mouse.
number_file=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
ctest_log=$(mktemp)
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$number_file" "$ctest_log"' EXIT
# Xvfb writes the number once it listens; a busy machine may take long.
for _ in $(seq 3000); do
  [[ -s $number_file ]] && break
  kill -0 $xvfb_pid 2>/dev/null || break
  sleep 0.1
done
if [[ ! -s $number_file ]]; then
  echo "test.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$number_file")"

cd "$build"
ctest --output-on-failure --no-tests=error --parallel "$(nproc)" 2>&1 | tee "$ctest_log"
# CTest counts a skipped test as passed; here every test must have run.
if grep -q -e '^The following tests did not run:' -e '\*\*\*Skipped' -e '\*\*\*Not Run' "$ctest_log"; then
  echo "test.sh: some tests were skipped or did not run; every test must run" >&2
  exit 1
fi
