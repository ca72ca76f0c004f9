#!/usr/bin/env bash
# knobwire's figures: fader line to server frame (median and p99 at 100 and
# 1000 lines/s); routing a full INIT answer with its surface replay; Bluetooth
# status reply to server message (median, p99) and the bridge's idle CPU with
# Bluetooth off and on.
# Needs root (the runs on a pretend board use private namespaces for port 80
# and /dev/ttyS1).
#   bench/knobwire.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target knobwire knobwire_fader_latency knobwire_init_replay knobwire_bt_figures -- -j2 >/dev/null
scripts/npm-ci.sh >/dev/null
"$build/bench/knobwire_fader_latency" "$(realpath "$build/bridge/knobwire")" "$(realpath sim)"
"$build/bench/knobwire_init_replay"
"$build/bench/knobwire_bt_figures" "$(realpath "$build/bridge/knobwire")" "$(realpath sim)"
