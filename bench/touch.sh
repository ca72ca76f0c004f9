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
source "$here/private_screen.sh"

"$build/bench/input_poll" 5

startLumenvas "$build"
"$here/touch_latency.py" "$taps"
stopLumenvas
' bench "$build" "$taps" "$here"
