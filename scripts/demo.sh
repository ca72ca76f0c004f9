#!/usr/bin/env bash
# The mixer running on a simulated board: installs what is missing, builds,
# and runs lumenvas, knobwire, the stand-in web application, the surface, the
# Bluetooth module and the backlight together in one private board namespace.
# Stops cleanly on Ctrl-C, on "quit" or after --seconds.
#   scripts/demo.sh [--seconds N] [--script] [--build-dir DIR] [--shots DIR] [--no-install] [--no-build]
# Needs root (namespaces). Uses the X display in DISPLAY when there is one
# (a real window; the mouse is the finger), otherwise a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/demo.sh [--seconds N] [--script] [--build-dir DIR] [--shots DIR] [--no-install] [--no-build]" >&2
  exit 2
}

build=build
shots=""
install=yes
buildFirst=yes
boardArgs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) [ $# -ge 2 ] || usage; boardArgs+=(--seconds "$2"); shift 2 ;;
    --script) boardArgs+=(--script); shift ;;
    --build-dir) [ $# -ge 2 ] || usage; build="$2"; shift 2 ;;
    --shots) [ $# -ge 2 ] || usage; shots="$2"; shift 2 ;;
    --no-install) install=no; shift ;;
    --no-build) buildFirst=no; shift ;;
    *) usage ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "demo: must run as root (the simulated board is a private mount and network namespace)" >&2
  exit 1
fi
say() { echo "demo     | $*"; }

if [ "$install" = yes ]; then
  say "installing what is missing (scripts/install-deps.sh)"
  scripts/install-deps.sh
fi
scripts/npm-ci.sh "demo     | "

if [ "$buildFirst" = yes ]; then
  say "building in $build/"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
  fi
  cmake --build "$build" --target lumenvas knobwire boardns close_window
fi

build=$(realpath "$build")
shots=$(realpath -m "${shots:-$build/demo}")
case "$shots/" in
  /tmp/*) echo "demo: the screenshots cannot go under /tmp, which the board has its own of" >&2; exit 2 ;;
esac
mkdir -p "$shots"
say "screenshots: $shots/screen.png"

namespaceArgs=(--mem --file /sys/devices/platform/backlight/backlight/backlight/brightness=2048)
display="${DISPLAY:-}"
if [[ "$display" =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]] && [ -S "/tmp/.X11-unix/X${BASH_REMATCH[2]}" ]; then
  # The namespace has its own /tmp and network: the display's socket is
  # reached inside through this shell's view of the machine's /tmp.
  boardArgs+=(--x11 "/proc/$$/root/tmp/.X11-unix/X${BASH_REMATCH[2]}")
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
  say "screen: a window on your display $display"
else
  [ -z "$display" ] || say "DISPLAY=$display is not a local X display; using a private Xvfb"
  unset DISPLAY
  say "screen: a private Xvfb"
fi
[ -t 1 ] && boardArgs+=(--color)

status=0
"$build/tests/harness/boardns" "${namespaceArgs[@]}" -- \
  python3 sim/board.py --build "$build" --shots "$shots" "${boardArgs[@]}" || status=$?
exit $status
