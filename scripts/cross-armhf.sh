#!/usr/bin/env bash
# The board's build: the four programs and their Debian packages for armhf,
# cross-compiled on this Debian 12 amd64 machine, in build-armhf/.
#   scripts/cross-armhf.sh          install what is missing (as root), build, pack
#   scripts/cross-armhf.sh --test   the same, then the suite under qemu-arm emulation
#   scripts/cross-armhf.sh --test-screens [REGEX]
#                                   the same, then the screen tests under qemu-arm
#                                   (those matching REGEX); long, see README
# Packages land in build-armhf/packages/. SCREEN_JOBS (default 1) sets how
# many screen tests run at once.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/cross-armhf.sh [--test | --test-screens [REGEX]]" >&2; exit 2; }
runTests=no
screenRegex=""
case "${1:-}" in
  "") ;;
  --test) runTests=yes; [ $# -eq 1 ] || usage ;;
  --test-screens) runTests=screens; [ $# -le 2 ] || usage; screenRegex="${2:-}" ;;
  *) usage ;;
esac

build=build-armhf
# The :armhf libraries the programs and tests link, and the emulator. Only
# Multi-Arch: same packages can sit beside their amd64 twins; the two that
# cannot are handled below.
crossPackages=(
  gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf qemu-user
  libglfw3:armhf libglfw3-dev:armhf libgl-dev:armhf libgles-dev:armhf libegl-dev:armhf
  libx11-dev:armhf libxrandr-dev:armhf libwayland-dev:armhf
  libcxx-serial1:armhf libgtest-dev:armhf libgmock-dev:armhf
)

installCross() {
  scripts/install-deps.sh
  # A pin names packages of one architecture: GLFW 3.4 for the board comes
  # from trixie by a stanza of its own, and nothing else does.
  cat > /etc/apt/preferences.d/99-trixie-pin-armhf <<'PIN'
Package: libglfw3:armhf libglfw3-dev:armhf libnanovg-dev:armhf
Pin: release n=trixie
Pin-Priority: 500
PIN
  local updated=no
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
    apt-get update
    updated=yes
  fi
  local status
  status=$(dpkg-query -W -f='${Status}\n' "${crossPackages[@]}" 2>/dev/null) || status=missing
  if grep -v -q '^install ok installed$' <<<"$status"; then
    [ $updated = yes ] || apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${crossPackages[@]}"
  fi
  if apt-get -s dist-upgrade | grep '^Inst ' | grep -q -E 'Debian:13|trixie'; then
    echo "cross-armhf: apt would upgrade base packages from trixie; the pin is wrong" >&2
    exit 1
  fi
}

# libnanovg-dev is not Multi-Arch: its armhf package would replace the amd64
# one. Its static library is unpacked into the build folder instead.
unpackNanovg() {
  local dir=$build/armhf-nanovg
  if [ -f $dir/usr/lib/arm-linux-gnueabihf/libnanovg.a ]; then return; fi
  rm -rf $dir && mkdir -p $dir/download
  (cd $dir/download && apt-get download libnanovg-dev:armhf)
  dpkg-deb -x $dir/download/libnanovg-dev_*_armhf.deb $dir
}

if [ "$(id -u)" -eq 0 ]; then
  installCross
else
  echo "cross-armhf: not root, so packages are not installed" >&2
fi
scripts/npm-ci.sh
mkdir -p $build
unpackNanovg

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
toolchain=()
if [ ! -f $build/CMakeCache.txt ]; then
  toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake)
fi
cmake -S . -B $build -G Ninja "${toolchain[@]}" \
  -DNANOVG_LIBRARY="$PWD/$build/armhf-nanovg/usr/lib/arm-linux-gnueabihf/libnanovg.a" "${launcher[@]}"
cmake --build $build -j "$(nproc)"
(cd $build && cpack)

if [ $runTests = yes ]; then
  # Test programs and the programs they start run under qemu-arm. The screen
  # tests take far longer emulated, so they run on their own (--test-screens).
  ctest --test-dir $build --output-on-failure -j "$(nproc)" -LE screen
elif [ $runTests = screens ]; then
  # The test programs, lumenvas and armhf Mesa (llvmpipe) run under qemu-arm;
  # Xvfb, Weston, cage, xdotool and the other tools they start run natively.
  # Emulated, a test runs 10 to 50 times slower: one at a time by default,
  # and nice, since llvmpipe's threads want the cores as well.
  regex=()
  if [ -n "$screenRegex" ]; then regex=(-R "$screenRegex"); fi
  start=$SECONDS
  status=0
  nice -n 10 ctest --test-dir $build --output-on-failure -j "${SCREEN_JOBS:-1}" --timeout 900 -L screen "${regex[@]}" ||
    status=$?
  echo "cross-armhf: screen tests took $((SECONDS - start)) s"
  exit $status
fi
