#!/usr/bin/env bash
# Installs the Debian packages that running the editor ("run"), building and
# testing it ("test") or benchmarking it ("bench") needs. Fast when they are already there: apt is only
# touched for packages that are missing.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  liballegro5-dev liballegro-image5-dev liballegro-ttf5-dev liballegro-dialog5-dev
  ttf-bitstream-vera fonts-font-awesome
  x11-utils
)
test_packages=(
  "${run_packages[@]}"
  clang libclang-rt-14-dev clang-format libgtest-dev libgmock-dev
  xvfb xauth openbox wmctrl xdotool x11-apps imagemagick python3
  # Reads back what a test typed into a GTK chooser (the PRIMARY selection).
  xclip
  # The palette model that regenerates tests/sprite/nearest_colour_reference.h.
  python3-numpy
)

bench_packages=(
  "${run_packages[@]}"
  # A private X server for the window, and ImageMagick as a peer.
  xvfb xauth imagemagick
)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock for a while (a second build,
# unattended upgrades): wait for it instead of failing.
lock_wait=(-o DPkg::Lock::Timeout=900)
$sudo apt-get "${lock_wait[@]}" update -qq
$sudo apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
