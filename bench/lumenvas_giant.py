#!/usr/bin/env python3
# One giant message to a running lumenvas, measured from outside: resident
# memory once a small message of the same kind has been drawn (so that the
# renderer has compiled what it draws with), peak and remaining memory, time
# until a command sent after it on the same way has run, watchdog reports
# meanwhile (each is half a second without a frame), and the bytes printed.
#   lumenvas_giant.py PID LOG pipe|ws zeros|rects MIB
import os, sys, time

from raw_websocket import connect, frameHeader

pid, log, transport, kind, mib = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5])


def status(field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field):
            return int(line.split()[1]) // 1024
    return -1


def message(size):
    unit = "0," if kind == "zeros" else '{"call":"fillRect","args":[0,0,1,1]},'
    return ("[" + unit * (size // len(unit)))[:-1] + "]"


def waitFor(marker, outBefore):
    while marker not in open(log, "rb").read()[outBefore:]:
        time.sleep(0.01)


with open("/tmp/lumenvas", "wb") as pipe:
    pipe.write(message(64 << 10).encode() + b'\n{"call":"warmDone"}\n')
waitFor(b'{"call":"warmDone"}', 0)
time.sleep(0.5)
warm = status("VmRSS")
text = message(int(mib * (1 << 20))).encode()
marker = b'{"call":"giantDone"}'
outBefore = os.path.getsize(log)
start = time.monotonic()
if transport == "pipe":
    with open("/tmp/lumenvas", "wb") as pipe:
        pipe.write(text + b"\n" + marker + b"\n")
else:
    try:
        ws = connect()
        ws.sendall(frameHeader(len(text)) + text + frameHeader(len(marker)) + marker)
    except OSError as e:  # the server has closed the connection: the marker goes by the pipe
        print(f"    (connection: {e.strerror})")
        with open("/tmp/lumenvas", "wb") as pipe:
            pipe.write(marker + b"\n")
waitFor(marker, outBefore)
took = time.monotonic() - start
time.sleep(1)
printed = open(log, "rb").read()[outBefore:]
print(f"  {transport} {mib:g} MiB of {kind}: warm {warm} MiB, peak {status('VmHWM')} MiB, after {status('VmRSS')} MiB, "
      f"through in {took:.1f} s, {printed.count(b'Watchdog file')} watchdog reports, "
      f"{len(printed) / 1e6:.1f} MB printed")
