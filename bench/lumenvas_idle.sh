#!/usr/bin/env bash
# lumenvas at rest on a private Xvfb screen: what it costs while nothing is
# drawn and no finger is down, counted from outside over all its threads
# (main, WebSocket server, watchdog, the renderer's): wake-ups per second
# (voluntary and involuntary context switches) and CPU time per second (the
# scheduler's run time), each round once without and once with a silent
# WebSocket client connected. Figures are min–max over the rounds.
#   bench/lumenvas_idle.sh [build-dir] [rounds] [seconds-per-round]
set -euo pipefail
build="$(realpath "${1:-build}")"
here="$(dirname "$(realpath "$0")")"
exec "$build/tests/harness/boardns" -- bash -c '
set -euo pipefail
build="$1" rounds="$2" seconds="$3"
source "$4/private_screen.sh"

# switches and run time (ns) of every thread of process $1, on one line
usage() {
  local switches=0 ns=0 task v n run
  for task in /proc/$1/task/*; do
    v=$(awk "/^voluntary_ctxt_switches/ {print \$2}" $task/status)
    n=$(awk "/^nonvoluntary_ctxt_switches/ {print \$2}" $task/status)
    read -r run _ < $task/schedstat
    switches=$((switches + v + n)) ns=$((ns + run))
  done
  echo "$switches $ns"
}

# one round of $seconds: "wake-ups/s cpu-ms/s"
measure() {
  local before after
  before=$(usage $lumenvasPid)
  sleep "$seconds"
  after=$(usage $lumenvasPid)
  echo "$before $after" | awk -v s="$seconds" "{printf \"%.1f %.3f\n\", (\$3 - \$1) / s, (\$4 - \$2) / s / 1e6}"
}

range() {  # min–max of column $1 of the lines on standard input
  sort -g -k"$1" | awk -v c="$1" "NR == 1 {lo = \$c} {hi = \$c} END {printf \"%s–%s\", lo, hi}"
}

startLumenvas "$build"
echo "[{\"call\":\"fillRect\",\"args\":[0,0,200,200]},{\"obj\":\"ctx\",\"call\":\"drawFrame\",\"args\":[]}]" > /tmp/lumenvas
sleep 1
echo "threads: $(ls /proc/$lumenvasPid/task | wc -l), renderer: llvmpipe on $(nproc) cores"
alone=() connected=()
for ((round = 0; round < rounds; ++round)); do
  alone+=("$(measure)")
  /usr/bin/python3 -c "
import asyncio, sys, websockets
async def main():
    async with websockets.connect(\"ws://127.0.0.1:8011\"):
        await asyncio.sleep(float(sys.argv[1]) + 1.5)
asyncio.run(main())" "$seconds" &
  client=$!
  sleep 1
  connected+=("$(measure)")
  wait $client
done
printf "%s\n" "${alone[@]}" > /tmp/alone
printf "%s\n" "${connected[@]}" > /tmp/connected
echo "idle, no client:        $(range 1 < /tmp/alone) wake-ups/s, $(range 2 < /tmp/alone) ms CPU/s ($rounds rounds of ${seconds} s)"
echo "idle, a silent client:  $(range 1 < /tmp/connected) wake-ups/s, $(range 2 < /tmp/connected) ms CPU/s"
stopLumenvas
' bench "$build" "${2:-3}" "${3:-5}" "$here"
