#!/usr/bin/env bash
# lumenvas against hostile clients on a private Xvfb screen, a fresh server
# for each figure: one giant message (pipe line or WebSocket message of bare
# zeros or of 1×1 rectangles), then clients that begin giant WebSocket
# messages and stall while a good client sends a frame.
#   bench/lumenvas_hostile.sh [build-dir] [MiB...]
set -euo pipefail
build="$(realpath "${1:-build}")"
here="$(dirname "$(realpath "$0")")"
sizes="${*:2}"
exec "$build/tests/harness/boardns" -- bash -c '
set -euo pipefail
build="$1" here="$2" sizes="$3"
source "$here/private_screen.sh"
echo "giant messages:"
for transport in pipe ws; do
  for mib in ${sizes:-$([ $transport = pipe ] && echo "1.9 60" || echo "1.9 15.9")}; do
    for kind in zeros rects; do
      startLumenvas "$build"
      python3 "$here/lumenvas_giant.py" "$lumenvasPid" /tmp/lumenvas.log $transport $kind "$mib"
      stopLumenvas
    done
  done
done
echo "stalled clients:"
for stalled in 0 50; do
  startLumenvas "$build"
  python3 "$here/lumenvas_slowloris.py" /tmp/lumenvas.log $stalled 30
  stopLumenvas
done
' bench "$build" "$here" "$sizes"
