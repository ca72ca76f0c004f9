# A bare WebSocket client for the lumenvas benchmarks: the upgrade on
# 127.0.0.1:8011 and client frame headers, masked with the key 0 so that
# the payload goes as it is.
import base64, os, socket


def connect():
    s = socket.create_connection(("127.0.0.1", 8011))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(f"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n".encode())
    reply = b""
    while b"\r\n\r\n" not in reply:
        reply += s.recv(1)
    return s


def frameHeader(n):
    length = bytes([0x80 | n]) if n < 126 else b"\xfe" + n.to_bytes(2, "big") if n < 65536 \
        else b"\xff" + n.to_bytes(8, "big")
    return b"\x81" + length + b"\0\0\0\0"
