#!/usr/bin/env bash
# lumenvas and one giant message (pipe line or WebSocket message of zeros or
# of 1×1 rectangles), a fresh server for each on a private Xvfb screen.
#   bench/lumenvas_giant.sh [build-dir] [MiB...]
set -euo pipefail
build="$(realpath "${1:-build}")"
here="$(dirname "$(realpath "$0")")"
sizes="${*:2}"
exec "$build/tests/harness/boardns" -- bash -c '
set -euo pipefail
build="$1" here="$2" sizes="$3"
source "$here/private_screen.sh"
for transport in pipe ws; do
  for mib in ${sizes:-$([ $transport = pipe ] && echo "1.9 60" || echo "1.9 15.9")}; do
    for kind in zeros rects; do
      startLumenvas "$build"
      python3 "$here/lumenvas_giant.py" "$lumenvasPid" /tmp/lumenvas.log $transport $kind "$mib"
      stopLumenvas
    done
  done
done
' bench "$build" "$here" "$sizes"
