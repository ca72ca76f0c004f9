#!/usr/bin/env bash
# knobwire's memory (VmHWM, VmRSS) and output under hostile peers: a surface
# sending ever-new keys, a server sending four 15 MiB frames of new keys, a
# server that stops reading while faders move, binary noise from the surface
# (INIT requests it causes) and a Bluetooth module sending noise (standard
# error per minute, longest line, CPU). Other builds of knobwire given after
# the length take turns with this one, storm by storm. KNOBWIRE_STORM picks
# one storm by its name ("server keys"); KNOBWIRE_STORM_FRAME_MIB sets the
# server's frame size (15). Needs root.
#   bench/knobwire_storms.sh [build-dir] [seconds per storm, 30] [other-knobwire...]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-30}"
shift $(($# > 2 ? 2 : $#))
cmake --build "$build" --target knobwire knobwire_storms -- -j2 >/dev/null
scripts/npm-ci.sh >/dev/null
others=()
for k in "$@"; do others+=("$(realpath "$k")"); done
nice -n 10 "$build/bench/knobwire_storms" "$(realpath sim)" "$seconds" "$(realpath "$build/bridge/knobwire")" "${others[@]}"
