#!/usr/bin/env bash
# Installs the Debian packages that running the editor ("run"), building and
# testing it ("test") or benchmarking it ("bench") needs. Fast when they are already there: apt is only
# touched for packages that are missing.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  liballegro5-dev liballegro-image5-dev liballegro-ttf5-dev liballegro-dialog5-dev
  # A saved file keeps its extended attributes and ACL.
  libattr1-dev libacl1-dev
  ttf-bitstream-vera fonts-font-awesome
  x11-utils
)
test_packages=(
  "${run_packages[@]}"
  clang clang-format libgtest-dev libgmock-dev
  xvfb xauth openbox wmctrl xdotool x11-apps imagemagick python3
  # Reads back what a test typed into a GTK chooser (the PRIMARY selection).
  xclip
  # The benchmark, built with the tests, uploads into a texture itself.
  libgl-dev
  # The palette model that regenerates tests/sprite/nearest_colour_reference.h.
  python3-numpy
  # ACLs and extended attributes set and read by the tests of saving.
  acl attr
)

bench_packages=(
  "${run_packages[@]}"
  # A private X server for the window, ImageMagick as a peer, and the GL
  # headers for the upload that is the floor of opening a large frame.
  xvfb xauth imagemagick libgl-dev
)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock for a while (a second build,
# unattended upgrades): wait for it instead of failing.
lock_wait=(-o DPkg::Lock::Timeout=900)

# Installs those of the packages named that are not installed yet.
install_missing() {
  local missing=() package status
  for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing: ${missing[*]}"
  $sudo apt-get "${lock_wait[@]}" update -qq
  $sudo apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_missing "${wanted[@]}"

# The sanitizers link clang's own runtime, which Debian packages apart for
# each clang version: take the one of the clang that is installed.
if [[ ${1:-run} == test ]]; then
  clang_major=$(clang -dumpversion | cut -d. -f1)
  asan_runtime="$(clang -print-resource-dir)/lib/linux/libclang_rt.asan-$(uname -m).a"
  [[ -e $asan_runtime ]] || install_missing "libclang-rt-${clang_major}-dev"
fi
