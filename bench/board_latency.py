#!/usr/bin/env python3
"""End-to-end latency on the simulated board, with each hop's share. Run by
bench/board.sh inside a private board namespace.

    board_latency.py BUILD_DIR SIM_DIR [MOVES]

Fader: a line written by the surface (its pseudo-terminal) → the state server
has the level (bridge) → the web application has sent the frame that shows it
(web app) → that frame is on the screen (display: Xvfb's screen memory shows
the frame's number).
Touch: a pointer move injected into X with XTest → the web application has
the MOVE event (display: lumenvas samples the pointer every 20 ms) → it has
sent the new level to the bridge (web app) → the surface reads the bridge's
line (bridge).
"""
import ctypes
import json
import mmap
import os
import random
import re
import select
import subprocess
import sys
import termios
import threading
import time
import tty

BUILD, SIM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
MOVES = int(sys.argv[3]) if len(sys.argv) > 3 else 300
sys.path.insert(0, SIM)
from screen_dump import Xwd  # noqa: E402


class Lines:
    """A program's stamped output lines: (text, nanoseconds)."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        for raw in stream:
            text, _, stamp = raw.decode(errors="replace").rstrip("\n").partition("\t")
            with self.changed:
                self.lines.append((text, int(stamp) if stamp else time.monotonic_ns()))
                self.changed.notify_all()

    def waitFor(self, pattern, since, seconds=10):
        """The first line from index `since` that matches: (match, stamp, index)."""
        end = time.monotonic() + seconds
        with self.changed:
            while True:
                for i in range(since, len(self.lines)):
                    found = re.search(pattern, self.lines[i][0])
                    if found:
                        return found, self.lines[i][1], i
                since = len(self.lines)
                if time.monotonic() > end:
                    raise RuntimeError("no line matching %r" % pattern)
                self.changed.wait(0.5)

    def mark(self):
        with self.changed:
            return len(self.lines)


class SurfacePort:
    """The surface's side of the pseudo-terminal: writes lines, stamps what the bridge writes."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        for fd in (self.master, self.slave):
            tty.setraw(fd, termios.TCSANOW)
        self.path = os.ttyname(self.slave)
        self.lines = Lines(self.reader())

    def reader(self):
        pending = b""
        while True:
            select.select([self.master], [], [])
            pending += os.read(self.master, 65536)
            *lines, pending = pending.split(b"\n")
            now = time.monotonic_ns()
            for line in lines:
                yield line + b"\t%d\n" % now

    def write(self, text):
        os.write(self.master, text.encode() + b"\n")


def start(argv, env=None, stdout=subprocess.DEVNULL):
    return subprocess.Popen(argv, env=dict(os.environ, **(env or {})), stdout=stdout, stderr=subprocess.DEVNULL,
                            stdin=subprocess.PIPE)


def quantiles(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2], ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def report(title, hops, totals):
    median, p99 = quantiles(totals)
    print("%s: median %.1f ms, p99 %.1f ms over %d moves" % (title, median, p99, len(totals)))
    for name, values in hops:
        share = sum(values) / sum(totals) * 100
        hopMedian, hopP99 = quantiles(values)
        print("  %-50s median %6.1f ms  p99 %6.1f ms  share %3.0f %%" % (name, hopMedian, hopP99, share))


def faderRun(surface, webapp, screen, layout):
    tag = layout["frameTag"]
    bridge, app, display, totals = [], [], [], []
    for i in range(MOVES):
        position = 0.2 + 0.6 * ((i * 7) % 13) / 12 + (0.001 if i % 2 else 0)
        since = webapp.mark()
        sent = time.monotonic_ns()
        surface.write('{"slider.0":%g}' % position)
        _, atServer, index = webapp.waitFor(r'^from bridge \{"i\.0\.mix"', since)
        found, frameSent, _ = webapp.waitFor(r"^frame (\d+)$", index)
        wanted = int(found.group(1)) & 0xFFFFFF
        end = time.monotonic() + 10
        while True:
            pixel = Xwd(screen).pixel(tag["x"] + 2, tag["y"] + 2)
            if (pixel[0] << 16) | (pixel[1] << 8) | pixel[2] == wanted:
                shown = time.monotonic_ns()
                break
            if time.monotonic() > end:
                raise RuntimeError("frame %d never shown" % wanted)
            time.sleep(0.0002)
        bridge.append((atServer - sent) / 1e6)
        app.append((frameSent - atServer) / 1e6)
        display.append((shown - frameSent) / 1e6)
        totals.append((shown - sent) / 1e6)
        time.sleep(random.uniform(0.01, 0.04))
    report("fader line to the frame on screen", [
        ("surface line -> server has the level (knobwire)", bridge),
        ("level -> frame sent (web app)", app),
        ("frame sent -> on screen (lumenvas)", display)], totals)


def touchRun(surface, webapp, layout):
    x11 = ctypes.CDLL("libX11.so.6")
    xtest = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(x11.XOpenDisplay(b":0"))
    x = layout["stripX"][1] + layout["stripWidth"] // 2
    fader = layout["fader"]

    def move(y):
        xtest.XTestFakeMotionEvent(display, 0, x, y, 0)
        x11.XFlush(display)

    move(fader["top"] + 100)
    xtest.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XFlush(display)
    webapp.waitFor(r"^touch DOWN_", 0)
    lumenvas, app, bridge, totals = [], [], [], []
    for i in range(MOVES):
        y = fader["top"] + 20 + (i * 37) % (fader["bottom"] - fader["top"] - 40)
        since, surfaceSince = webapp.mark(), surface.lines.mark()
        sent = time.monotonic_ns()
        move(y)
        _, touched, index = webapp.waitFor(r"^touch MOVE_%d_%d$" % (x, y), since)
        found, toBridge, _ = webapp.waitFor(r'^to bridge (\{"i\.1\.mix":.*\})$', index)
        _, seen, _ = surface.lines.waitFor(re.escape(found.group(1)), surfaceSince)
        lumenvas.append((touched - sent) / 1e6)
        app.append((toBridge - touched) / 1e6)
        bridge.append((seen - toBridge) / 1e6)
        totals.append((seen - sent) / 1e6)
        time.sleep(random.uniform(0.01, 0.04))
    xtest.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    report("touch to the surface seeing the bridge's write", [
        ("pointer move -> touch event at web app (lumenvas)", lumenvas),
        ("touch event -> level sent (web app)", app),
        ("level sent -> surface reads it (knobwire)", bridge)], totals)


def main():
    layout = json.loads(subprocess.run(["node", os.path.join(SIM, "mixer_screen.js"), "--layout"],
                                       capture_output=True, text=True, check=True).stdout)
    os.makedirs("/tmp/screen", exist_ok=True)
    programs = [start(["Xvfb", ":0", "-screen", "0", "1024x600x24", "-nolisten", "tcp", "-fbdir", "/tmp/screen"])]
    while not os.path.exists("/tmp/.X11-unix/X0"):
        time.sleep(0.05)
    try:
        programs.append(start([os.path.join(BUILD, "display/lumenvas")], {"DISPLAY": ":0", "XDG_RUNTIME_DIR": "/tmp"}))
        app = start(["node", os.path.join(SIM, "webapp.js"), "--stamp"], stdout=subprocess.PIPE)
        programs.append(app)
        webapp = Lines(app.stdout)
        surface = SurfacePort()
        programs.append(start([os.path.join(BUILD, "bridge/knobwire")], {"GD32_TTY": surface.path}))
        webapp.waitFor("^bridge connected", 0, 30)
        webapp.waitFor("^display connected", 0, 60)
        surface.lines.waitFor(r'"i\.0\.mix"', 0, 10)  # the INIT replay has begun
        time.sleep(2)
        with open("/tmp/screen/Xvfb_screen0", "rb") as file:
            screen = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
        faderRun(surface, webapp, screen, layout)
        touchRun(surface, webapp, layout)
    finally:
        for program in reversed(programs):
            program.terminate()
            program.wait()


if __name__ == "__main__":
    main()
