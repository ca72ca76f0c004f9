#!/usr/bin/env python3
# One giant message to a running lumenvas, measured from outside: resident
# memory once a small message of the same kind has been drawn (so that the
# renderer has compiled what it draws with), peak and remaining memory, time until a command sent after it has run,
# watchdog reports meanwhile (each is half a second without a frame), and
# the bytes it printed.
#   lumenvas_giant.py PID LOG pipe|ws zeros|rects MIB
import base64, os, socket, sys, time

pid, log, transport, kind, mib = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5])


def status(field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field):
            return int(line.split()[1]) // 1024
    return -1


def message(size):
    unit = "0," if kind == "zeros" else '{"call":"fillRect","args":[0,0,1,1]},'
    return ("[" + unit * (size // len(unit)))[:-1] + "]"


def websocket():
    s = socket.create_connection(("127.0.0.1", 8011))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(f"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n".encode())
    reply = b""
    while b"\r\n\r\n" not in reply:
        reply += s.recv(1)
    return s


def frame(payload):
    n = len(payload)
    head = b"\x81" + (bytes([0x80 | n]) if n < 126 else b"\xfe" + n.to_bytes(2, "big") if n < 65536
                   else b"\xff" + n.to_bytes(8, "big"))
    return head + b"\0\0\0\0" + payload  # mask key 0: the payload goes as it is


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
        ws = websocket()
        ws.sendall(frame(text))
    except OSError as e:
        print(f"    (connection: {e.strerror})")
    time.sleep(0.2)
    with open("/tmp/lumenvas", "wb") as pipe:
        pipe.write(marker + b"\n")
waitFor(marker, outBefore)
took = time.monotonic() - start
time.sleep(1)
printed = open(log, "rb").read()[outBefore:]
print(f"  {transport} {mib:g} MiB of {kind}: warm {warm} MiB, peak {status('VmHWM')} MiB, after {status('VmRSS')} MiB, "
      f"through in {took:.1f} s, {printed.count(b'Watchdog file')} watchdog reports, "
      f"{len(printed) / 1e6:.1f} MB printed")
