#!/usr/bin/env python3
# Clients that begin giant WebSocket messages and stall, against a running
# lumenvas: how long a good client then waits until a frame it sends has run.
#   lumenvas_slowloris.py LOG STALLED [LIMIT_S]
import os, sys, time

from raw_websocket import connect, frameHeader

log, stalled, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3] if len(sys.argv) > 3 else 30)
messageBytes = 2 << 20


stallers = []
for _ in range(stalled):
    s = connect()
    s.sendall(frameHeader(messageBytes))
    s.setblocking(False)
    stallers.append([s, 0])
chunk = b" " * (64 << 10)
end = time.monotonic() + 1.5
while time.monotonic() < end:  # all but the last byte, as far as the server reads
    for entry in stallers:
        try:
            while entry[1] < messageBytes - 1:
                entry[1] += entry[0].send(chunk[: messageBytes - 1 - entry[1]])
        except BlockingIOError:
            pass
    time.sleep(0.02)

frame = ('[' + '{"call":"fillRect","args":[10,10,20,20]},' * 1000 + '{"call":"goodDone"}]').encode()
before = os.path.getsize(log)
start = time.monotonic()
good = connect()
good.sendall(frameHeader(len(frame)) + frame)
while b'{"call":"goodDone"}' not in open(log, "rb").read()[before:] and time.monotonic() - start < limit:
    time.sleep(0.005)
took = time.monotonic() - start
held = sum(e[1] for e in stallers) / (1 << 20)
print(f"  {stalled} stalled clients ({held:.0f} MiB sent), a {len(frame) // 1024} KiB frame served in "
      + (f"{took * 1000:.0f} ms" if took < limit else f"more than {limit:g} s"))
