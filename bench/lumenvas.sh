#!/usr/bin/env bash
# lumenvas figures on a private Xvfb screen (Mesa llvmpipe): commands per
# second through the pipe, latency from write (pipe or WebSocket) to present,
# peak memory.
#   bench/lumenvas.sh [build-dir]
set -euo pipefail
build="$(realpath "${1:-build}")"
here="$(dirname "$(realpath "$0")")"
exec "$build/tests/harness/boardns" -- bash -c '
set -euo pipefail
build="$1"
source "$2/private_screen.sh"

# One fresh server per run, so each peak memory figure is its own.
run() {
  startLumenvas "$build"
  "$build/bench/lumenvas_pipe" "$1" /tmp/lumenvas.log "${@:2}"
  echo "    peak memory: $(peakMemory $lumenvasPid)"
  stopLumenvas
}
echo "renderer: llvmpipe on $(nproc) cores"
run 60 30        # a UI at 30 frames/s
run 200 0        # as fast as the pipe takes them
run 200 0 0.05   # the same commands on tiny shapes
"$build/bench/lumenvas_latency" 100 3  # pipe and WebSocket in turns, 3 rounds
' bench "$build" "$here"
