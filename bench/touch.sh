#!/usr/bin/env bash
# Touch input figures on a private screen: the cost of input polling per
# main-loop pass when nothing happens, then the latency from a touch to the
# text a WebSocket client receives and how many quick taps arrive, on X11
# (the X pointer) and on Wayland (the pointer through Weston, and Weston's
# test touch screen). Given a second build, its lumenvas is measured the
# same way, in alternating rounds.
#   bench/touch.sh [build-dir] [taps] [other-build-dir]
set -euo pipefail
build="$(realpath "${1:-build}")"
taps="${2:-300}"
other="${3:+$(realpath "$3")}"
here="$(dirname "$(realpath "$0")")"
exec "$build/tests/harness/boardns" -- bash -c '
set -euo pipefail
build="$1" taps="$2" other="$3" here="$4"
source "$here/private_screen.sh"

"$build/bench/input_poll" 5

# startWeston: Weston nested in the Xvfb screen, its seat with the test
# touch screen, on the socket "bench".
startWeston() {
  rm -f /tmp/touch-panel && mkfifo /tmp/touch-panel
  TOUCH_PANEL_FIFO=/tmp/touch-panel weston --backend=x11-backend.so --shell=kiosk-shell.so --no-config \
    --modules="$build/tests/display/touch_panel.so" --width=1024 --height=600 --socket=bench \
    >/tmp/weston.log 2>&1 &
  westonPid=$!
  for _ in $(seq 200); do [ -e "$XDG_RUNTIME_DIR/bench" ] && break; sleep 0.05; done
  echo add >/tmp/touch-panel
}

# measure BUILD SCREEN
measure() {
  echo "== $1/display/lumenvas on $2"
  if [ "$2" = wayland ]; then
    startWeston
    env -u DISPLAY WAYLAND_DISPLAY=bench "$1/display/lumenvas" >/tmp/lumenvas.log 2>/tmp/lumenvas.err &
    lumenvasPid=$!
    for _ in $(seq 200); do grep -q "Uses wayland" /tmp/lumenvas.log 2>/dev/null && break; sleep 0.05; done
  else
    startLumenvas "$1"
  fi
  # The first frame shows the window; touches before it reach nobody.
  sleep 0.5
  echo " pointer:"
  "$here/touch_latency.py" "$taps"
  if [ "$2" = wayland ]; then
    echo " touch screen:"
    "$here/touch_latency.py" "$taps" --touch /tmp/touch-panel
  fi
  stopLumenvas
  if [ "$2" = wayland ]; then kill $westonPid; wait $westonPid 2>/dev/null || true; fi
}

for round in 1 2; do
  for screen in x11 wayland; do
    measure "$build" $screen
    if [ -n "$other" ]; then measure "$other" $screen; fi
  done
done
' bench "$build" "$taps" "$other" "$here"
