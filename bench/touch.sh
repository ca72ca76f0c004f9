#!/usr/bin/env bash
# Touch input figures on a private Xvfb screen: the cost of input polling per
# main-loop pass when nothing happens, and the latency from an X pointer
# event to the text a WebSocket client receives.
#   bench/touch.sh [build-dir] [taps]
set -euo pipefail
build="$(realpath "${1:-build}")"
taps="${2:-300}"
here="$(dirname "$(realpath "$0")")"
exec "$build/tests/harness/boardns" -- bash -c '
set -euo pipefail
build="$1" taps="$2" here="$3"
export XDG_RUNTIME_DIR=/tmp/xdg DISPLAY=:0
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
Xvfb :0 -screen 0 1024x600x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
trap "kill \$xvfb" EXIT
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X0 ] && break; sleep 0.05; done

"$build/bench/input_poll" 5

"$build/display/lumenvas" >/tmp/lumenvas.log 2>/tmp/lumenvas.err &
server=$!
for _ in $(seq 200); do grep -q "Uses wayland" /tmp/lumenvas.log 2>/dev/null && break; sleep 0.05; done
"$here/touch_latency.py" "$taps"
kill $server; wait $server 2>/dev/null || true
' bench "$build" "$taps" "$here"
