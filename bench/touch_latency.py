#!/usr/bin/python3
"""Latency from an X pointer event to the WebSocket text it turns into.

Presses and releases the left button through the XTEST extension, each at a
random moment against lumenvas's 20 ms sampling, and times until the client
has the DOWN_/UP_ text.  Needs DISPLAY and lumenvas on 127.0.0.1:8011.
    touch_latency.py TAPS
"""
import asyncio
import ctypes
import random
import sys
import time

import websockets

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


async def timed(ws, display, press, expected):
    start = time.perf_counter()
    xtst.XTestFakeButtonEvent(display, 1, press, 0)
    x11.XSync(display, 0)
    text = await asyncio.wait_for(ws.recv(), 2)
    elapsed = (time.perf_counter() - start) * 1000
    if text != expected:
        sys.exit(f"expected {expected}, got {text}")
    return elapsed


async def main(taps):
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    rng = random.Random(1)
    latencies = []
    async with websockets.connect("ws://127.0.0.1:8011/") as ws:
        for _ in range(taps):
            x, y = rng.randrange(100, 900), rng.randrange(100, 500)
            xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
            x11.XSync(display, 0)
            await asyncio.sleep(rng.uniform(0.025, 0.045))
            latencies.append(await timed(ws, display, True, f"DOWN_{x}_{y}"))
            await asyncio.sleep(rng.uniform(0.025, 0.045))
            latencies.append(await timed(ws, display, False, f"UP_{x}_{y}"))
    within = sum(1 for ms in latencies if ms <= 20) / len(latencies)
    print(f"touch event to client text, {len(latencies)} events ({taps} taps): "
          f"median {quantile(latencies, 0.5):.2f} ms, p90 {quantile(latencies, 0.9):.2f} ms, "
          f"p99 {quantile(latencies, 0.99):.2f} ms, max {max(latencies):.2f} ms; "
          f"{within:.1%} within the 20 ms sampling interval")

asyncio.run(main(int(sys.argv[1]) if len(sys.argv) > 1 else 300))
