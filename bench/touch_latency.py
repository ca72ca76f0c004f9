#!/usr/bin/python3
"""Latency from a touch to the WebSocket text it turns into, and taps lost.

The finger is the X pointer (presses and releases through the XTEST
extension; on Wayland they reach lumenvas through Weston's X11 back end) or,
with --touch FIFO, the test touch screen of tests/display/touch_panel.c.
Each press and release comes at a random moment against lumenvas's 20 ms
sampling and is timed until the client has its DOWN_/UP_ text. Then quick
taps, press and release back to back, are counted: a tap is seen when both
its texts arrive.  Needs lumenvas on 127.0.0.1:8011 (and DISPLAY for the
pointer).
    touch_latency.py TAPS [--touch FIFO]
"""
import asyncio
import ctypes
import random
import sys
import time

import websockets


class Pointer:
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("no X display")
        self.x = self.y = 0

    def place(self, x, y):
        self.x, self.y = x, y
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)

    def press(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, down, 0)
        self.x11.XSync(self.display, 0)

    def quick_tap(self):
        self.xtst.XTestFakeButtonEvent(self.display, 1, True, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, False, 0)
        self.x11.XSync(self.display, 0)


class TouchPanel:
    def __init__(self, fifo):
        self.fifo = open(fifo, "w", buffering=1)
        self.x = self.y = 0

    def place(self, x, y):
        self.x, self.y = x, y

    def press(self, down):
        self.fifo.write(f"down 0 {self.x} {self.y}\nframe\n" if down else "up 0\nframe\n")

    def quick_tap(self):
        self.fifo.write(f"down 0 {self.x} {self.y}\nframe\nup 0\nframe\n")


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


async def timed(ws, finger, down, expected):
    start = time.perf_counter()
    finger.press(down)
    try:
        text = await asyncio.wait_for(ws.recv(), 2)
    except asyncio.TimeoutError:
        return None
    if text != expected:
        print(f"  expected {expected}, got {text}")
    return (time.perf_counter() - start) * 1000


async def texts_within(ws, seconds):
    """What arrives until `seconds` pass with nothing new."""
    texts = []
    while True:
        try:
            texts.append(await asyncio.wait_for(ws.recv(), seconds))
        except asyncio.TimeoutError:
            return texts


async def main(taps, finger):
    rng = random.Random(1)
    latencies, missing = [], 0
    async with websockets.connect("ws://127.0.0.1:8011/") as ws:
        for _ in range(taps):
            finger.place(rng.randrange(100, 900), rng.randrange(100, 500))
            place = f"{finger.x}_{finger.y}"
            for down, kind in ((True, "DOWN_"), (False, "UP_")):
                await asyncio.sleep(rng.uniform(0.025, 0.045))
                ms = await timed(ws, finger, down, kind + place)
                if ms is None:
                    missing += 1
                else:
                    latencies.append(ms)
            if missing:
                break  # nothing comes through: no use waiting out every tap
        await texts_within(ws, 0.3)
        # Quick taps, 50 ms apart, each at a place of its own; the texts are
        # matched once all have had a second to arrive.
        places = []
        for _ in range(taps):
            finger.place(rng.randrange(100, 900), rng.randrange(100, 500))
            await asyncio.sleep(0.025)
            finger.quick_tap()
            places.append(f"{finger.x}_{finger.y}")
            await asyncio.sleep(0.025)
        texts = set(await texts_within(ws, 1.0))
        seen = sum(1 for p in places if "DOWN_" + p in texts and "UP_" + p in texts)
    if latencies:
        print(f"  touch to client text, {len(latencies)} events: median {quantile(latencies, 0.5):.2f} ms, "
              f"p99 {quantile(latencies, 0.99):.2f} ms, max {max(latencies):.2f} ms")
    if missing:
        print(f"  {missing} press or release gave no text within 2 s")
    print(f"  quick taps (press and release back to back): {seen} of {taps} seen")


args = sys.argv[1:]
fifo = None
if "--touch" in args:
    i = args.index("--touch")
    fifo = args[i + 1]
    del args[i:i + 2]
asyncio.run(main(int(args[0]) if args else 300, TouchPanel(fifo) if fifo else Pointer()))
