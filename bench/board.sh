#!/usr/bin/env bash
# End-to-end latency on the simulated board, with each hop's share: a fader
# line from the surface to the frame on screen that shows it, and a touch on
# the screen to the surface seeing the bridge's write (median and p99).
# Needs root (a private board namespace).
#   bench/board.sh [build-dir] [moves]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target lumenvas knobwire boardns -- -j2 >/dev/null
[ -d sim/node_modules ] || (cd sim && npm ci --no-audit --no-fund >/dev/null)
"$build/tests/harness/boardns" --mem -- python3 bench/board_latency.py "$build" sim "${2:-300}"
