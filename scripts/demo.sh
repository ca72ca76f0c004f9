#!/usr/bin/env bash
# The mixer running on a simulated board: installs what is missing, builds,
# and runs lumenvas, knobwire, the stand-in web application, the surface, the
# Bluetooth module and the backlight together in one private board namespace.
# Serves the screen live on a page at http://127.0.0.1:PORT/. Stops cleanly on
# Ctrl-C (status 130), on "quit" or after --seconds; --script ends after its
# checks (status 0 when all passed) unless --stay.
#   scripts/demo.sh [--seconds N] [--script [--stay]] [--port N] [--verbose] [--build-dir DIR] [--shots DIR]
#                   [--no-install] [--no-build]
# Needs root (namespaces). Uses the X display in DISPLAY when there is one
# (a real window; the mouse is the finger), otherwise a private Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/demo.sh [--seconds N] [--script [--stay]] [--port N] [--verbose] [--build-dir DIR] [--shots DIR] [--no-install] [--no-build]" >&2
  exit 2
}

build=build
shots=""
port=8080
install=yes
buildFirst=yes
boardArgs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds)
      [ $# -ge 2 ] || usage
      [[ "$2" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "demo: --seconds takes a number of seconds, not '$2'" >&2; exit 2; }
      boardArgs+=(--seconds "$2"); shift 2 ;;
    --script|--stay|--verbose) boardArgs+=("$1"); shift ;;
    --port)
      [ $# -ge 2 ] || usage
      [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 65535 ] || { echo "demo: --port takes a port number, not '$2'" >&2; exit 2; }
      port="$2"; shift 2 ;;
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
mkdir -p "$shots"
# One demo per shots folder: a second would overwrite the first one's screen.
exec 9>"$shots/.running"
if ! flock -n 9; then
  echo "demo: another demo is running with $shots; stop it first, or give this one --shots DIR and --port N" >&2
  exit 1
fi
say "screenshots: $shots/screen.png"

# The board's network is its own: the page is served on a Unix socket in the
# shots folder, which this side brings out to the host's loopback.
pageSocket="$shots/live.sock"
if [ ${#pageSocket} -gt 100 ]; then
  echo "demo: the path $pageSocket is too long for a Unix socket; give a shorter --shots DIR" >&2
  exit 2
fi
rm -f "$pageSocket"
socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork UNIX-CONNECT:"$pageSocket" 2>/dev/null 9>&- &
pagePid=$!
trap 'kill $pagePid 2>/dev/null || true; rm -f "$pageSocket"' EXIT
sleep 0.2
if ! kill -0 $pagePid 2>/dev/null; then
  echo "demo: cannot serve the live page on 127.0.0.1:$port (in use?); give --port N" >&2
  exit 1
fi
say "live page: http://127.0.0.1:$port/"
boardArgs+=(--page "$pageSocket")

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

# Ctrl-C reaches the board too, which stops everything and reports it in its
# status; this shell only waits for that.
trap : INT
status=0
"$build/tests/harness/boardns" "${namespaceArgs[@]}" -- \
  /usr/bin/python3 sim/board.py --build "$build" --shots "$shots" "${boardArgs[@]}" || status=$?
exit $status
