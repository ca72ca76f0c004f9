#!/usr/bin/env bash
# lumenvas against a browser canvas (headless Chromium, software rendering)
# on the same mixer frames, in alternating rounds on this machine:
#   - burst: 1000 frames through the pipe until the last is on the screen,
#     ms per frame, lumenvas's CPU time per frame and its peak memory; the browser page draws the
#     same JSON commands, reading one pixel per frame;
#   - one at a time: write to present (lumenvas, in-process loop) or draw
#     and read back (browser), median and p99;
#   - one at a time from outside: write into the pipe of a running lumenvas
#     until the X screen shows the frame, median and p99, and its ratio to
#     the browser's draw and read back;
#   - the floor: the same triangles through a one-colour GL program, in one
#     draw call and in one per NanoVG call with its colour;
#   - a writer of small frames at full speed for 30 s: longest time without
#     a new frame on the screen, and peak memory.
# Needs chromium (scripts/install-bench-deps.sh).
#   bench/lumenvas_vs_browser.sh [build-dir] [rounds]
set -euo pipefail
build="$(realpath "${1:-build}")"
rounds="${2:-3}"
here="$(dirname "$(realpath "$0")")"
work="$(mktemp -d /var/tmp/lumenvas_vs_browser.XXXXXX)"
trap 'rm -rf "$work" 2>/dev/null || true' EXIT
cp "$here"/browser/* "$work"/
"$build/bench/mixer_frames" 1000 >"$work/frames.js"

lumenvasRound() {
  "$build/tests/harness/boardns" -- bash -c '
  set -euo pipefail
  build="$1"
  source "$2/private_screen.sh"
  server() { startLumenvas "$build"; pid=$lumenvasPid; }
  peak() { echo "lumenvas peak memory $1: $(peakMemory $pid)"; }
  # CPU time in clock ticks, of the main thread or of all threads: steadier
  # than the wall clock on a shared machine.
  ticks() { awk "{print \$14 + \$15}" "$1"; }
  server
  main=$(ticks /proc/$pid/task/$pid/stat) all=$(ticks /proc/$pid/stat)
  "$build/bench/lumenvas_pipe" 1000 /tmp/lumenvas.log 0 mixer
  awk -v main=$(( $(ticks /proc/$pid/task/$pid/stat) - main )) -v all=$(( $(ticks /proc/$pid/stat) - all )) \
    -v hz="$(getconf CLK_TCK)" "BEGIN { printf \"burst CPU: main thread %.3f ms/frame, all threads %.3f ms/frame\\n\", main * 1000 / hz / 1000, all * 1000 / hz / 1000 }"
  peak burst
  "$build/bench/lumenvas_visible" 200
  kill $pid; wait $pid 2>/dev/null || true
  "$build/bench/lumenvas_latency" 200 | grep mixer
  "$build/bench/floor_gl" 200
  if [ "${FLOOD:-1}" = 1 ]; then
    server
    "$build/bench/lumenvas_flood" 30
    peak flood
    kill $pid; wait $pid 2>/dev/null || true
  fi
  ' bench "$build" "$here"
}

browserRound() {
  local profile
  profile="$(mktemp -d "$work/profile.XXXXXX")"
  chromium --headless --no-sandbox --disable-gpu --user-data-dir="$profile" \
    --dump-dom "file://$work/canvas.html" >"$work/dom" 2>/dev/null &
  local browser=$! peakKb=0
  # Every process of the browser counts; sample their sum.
  while kill -0 $browser 2>/dev/null; do
    local pids kb
    pids=$(pstree -p $browser | grep -o "([0-9]*)" | tr -d "()" | paste -sd, || true)
    kb=$(ps -o rss= -p "${pids:-$browser}" 2>/dev/null | awk '{s += $1} END {print s + 0}' || true)
    if [ "${kb:-0}" -gt "$peakKb" ]; then peakKb=$kb; fi
    sleep 0.1
  done
  grep -o "browser:.*frames)" "$work/dom"
  echo "browser peak memory: $peakKb kB (all processes)"
}

echo "renderer: llvmpipe on $(nproc) cores; load $(cut -d" " -f1-3 /proc/loadavg)"
# Per round: lumenvas against the browser, as the targets put it.
ratios() {
  awk '
    /^pipe, burst, mixer/ { match($0, /[0-9.]+ ms\/frame/); burst = substr($0, RSTART, RLENGTH - 9) }
    /^visible one mixer frame/ { visible = $6 }
    /^browser: burst/ { browserBurst = $3; browserLatency = $10 }
    END {
      if (browserBurst > 0) printf "ratio: burst %.2f of the browser'"'"'s ms/frame\n", burst / browserBurst
      if (browserLatency > 0) printf "ratio: write until visible %.2f of the browser'"'"'s draw and read\n", visible / browserLatency
    }' "$1"
}

for round in $(seq "$rounds"); do
  echo "== round $round"
  { lumenvasRound; browserRound; } | tee "$work/round"
  ratios "$work/round"
done | tee "$work/all"
echo "== min-max over $rounds rounds"
awk '
  function keep(name, v) { v += 0; if (!(name in lo) || v < lo[name]) lo[name] = v; if (!(name in hi) || v > hi[name]) hi[name] = v }
  /^pipe, burst, mixer/ { match($0, /[0-9.]+ ms\/frame/); keep("lumenvas burst ms/frame", substr($0, RSTART, RLENGTH - 9)) }
  /^latency one mixer frame/ { keep("lumenvas latency median ms", $6); keep("lumenvas latency p99 ms", $12) }
  /^burst CPU:/ { keep("lumenvas burst CPU ms/frame, main thread", $5); keep("lumenvas burst CPU ms/frame, all threads", $9) }
  /^visible one mixer frame/ { keep("lumenvas write until visible median ms", $6); keep("lumenvas write until visible p99 ms", $12) }
  /^ratio: burst/ { keep("ratio burst lumenvas/browser", $3) }
  /^ratio: write until visible/ { keep("ratio visible lumenvas/browser draw and read", $5) }
  /^floor:/ { keep("floor ms/frame", $6); keep("floor latency median ms", $9); keep("floor latency p99 ms", $12) }
  /^floor per call:/ { keep("floor per call ms/frame", $8); keep("floor per call latency median ms", $11) }
  /^browser: burst/ { keep("browser burst ms/frame", $3); keep("browser latency median ms", $10); keep("browser latency p99 ms", $13) }
  /^browser peak memory/ { keep("browser peak memory MiB", $4 / 1024) }
  /^flood:/ { keep("flood longest without a new frame s", $(NF - 1)) }
  /^lumenvas peak memory/ { keep("lumenvas peak memory MiB, " $4, $5 / 1024) }
  END { for (name in lo) printf "%-45s %10.2f - %.2f\n", name, lo[name], hi[name] }
' "$work/all" | sort
