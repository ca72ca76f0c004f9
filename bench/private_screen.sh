# Sourced by the bench scripts that draw, inside a private board
# (tests/harness/boardns): a private Xvfb screen at the panel's size on :0
# for this shell, stopped when the shell exits, and the lumenvas start they
# share. Output of both goes to /tmp (the board's own).
export XDG_RUNTIME_DIR=/tmp/xdg DISPLAY=:0
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
Xvfb :0 -screen 0 1024x600x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfbPid=$!
trap 'kill $xvfbPid' EXIT
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X0 ] && break; sleep 0.05; done

# startLumenvas BUILD: runs BUILD/display/lumenvas, its output in
# /tmp/lumenvas.log, until its window is up; its pid in lumenvasPid.
startLumenvas() {
  "$1/display/lumenvas" >/tmp/lumenvas.log 2>/tmp/lumenvas.err &
  lumenvasPid=$!
  for _ in $(seq 200); do grep -q "Uses wayland" /tmp/lumenvas.log 2>/dev/null && break; sleep 0.05; done
}

stopLumenvas() {
  kill "$lumenvasPid"
  wait "$lumenvasPid" 2>/dev/null || true
}

# peakMemory PID: the process's peak resident memory, e.g. "61234 kB".
peakMemory() {
  grep VmHWM "/proc/$1/status" | tr -s " \t" " " | cut -d" " -f2-
}
