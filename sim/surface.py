#!/usr/bin/env python3
"""The control surface's microcontroller, simulated on a pseudo-terminal.

    python3 sim/surface.py --link PATH [--color] [--stamp] [--panel]

Makes a pseudo-terminal, links PATH to its device (give that to knobwire as
GD32_TTY), announces itself with INIT and then speaks the surface's line
protocol. Standard input takes one command a line:

    fader N V    fader N moved to position V (0 bottom, 1 top)
    enc N D      encoder N turned by D detents
    pad N        pad N pressed
    bank N       bank button N pressed
    init         the surface restarted (INIT)
    play         play the demo script: a fader ride, an encoder turn, a pad press, a bank switch
    help         this list

Standard output: "ready <device>", every line the bridge writes ("from bridge
LINE"; the state replay that follows an INIT is summed up in one line, and
LED lines are left to the view), a compact live view of faders (dB), mute
and solo (M, S) and pads (colour, o steady, * blinking) whenever it changes, and
"script done". With --stamp, sent and received lines end with a tab and the
monotonic clock in nanoseconds. With --panel, each change of the view is also
given as "panel JSON": {"faders": [{strip, label, level, position, mute,
solo}...], "pads": [{colour, blink}...]}, level in dB and position 0…1 or null
while the bridge has written none.
"""
import json
import math
import os
import select
import sys
import termios
import threading
import time
import tty

# Lines go out whole: the script's thread and the bridge's reader both
# write, and print writes a line's text and its end apart.
outputLock = threading.Lock()


def say(text):
    with outputLock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


# The bridge's mix key of each fader, full edition.
FADER_KEYS = ["i.0.mix", "i.1.mix", "i.2.mix", "i.3.mix", "p.0.mix", "p.1.mix", "p.2.mix", "s.mix", "m.mix"]
STRIPS = [key[:-4] for key in FADER_KEYS]
LABELS = ["In 1", "In 2", "In 3", "In 4", "Line 1", "Line 2", "Line 3", "USB", "Main"]
SCRIPT = (
    [("fader", 0, round(0.2 + 0.05 * step, 2)) for step in range(13)]
    + [("fader", 0, round(0.8 - 0.05 * step, 2)) for step in range(12)]
    + [("enc", 0, 2), ("enc", 0, 2), ("pad", 2, None), ("bank", 1, None)]
)


def faderLaw(t):
    """The bridge's fader law: position 0…1 to decibels."""
    if not t >= 0:
        return -200.0
    t = min(t, 1.0)
    p = (((-54.28829155946011 * t + 185.11460729522545) * t - 261.6726216708534) * t + 212.46963343266762) * t \
        - 71.62332749757951
    g = math.exp(p * 0.1151292546497023)
    if t < 0.055:
        g *= math.sin(t * 28.559933214452666)
    return -200.0 if g < 1e-10 else 20 * math.log10(g)


def faderPosition(level):
    """The position 0…1 the fader law gives `level` (dB), by bisection."""
    low, high = 0.0, 1.0
    for _ in range(40):
        middle = (low + high) / 2
        if level >= faderLaw(middle):
            low = middle
        else:
            high = middle
    return round((low + high) / 2, 4)


HELP = __doc__.split("Standard input takes one command a line:\n\n")[1].split("\n\nStandard output")[0]


class Surface:
    def __init__(self, master, color, stamp, panel=False):
        self.master = master
        self.panel = panel
        self.color = color
        self.stamp = stamp
        self.levels = {key: None for key in FADER_KEYS}
        self.buttons = {}
        self.pads = {}
        self.blinks = {}
        self.replaying = 0
        self.lastView = ""
        self.writeLock = threading.Lock()

    def clock(self):
        return "\t%d" % time.monotonic_ns() if self.stamp else ""

    def send(self, line):
        with self.writeLock:
            os.write(self.master, (line + "\n").encode())
        say("sent " + line + self.clock())

    def command(self, line):
        words = line.split()
        if not words:
            return
        try:
            what = words[0]
            if what == "fader" and len(words) == 3:
                index, position = int(words[1]), float(words[2])
                if not 0 <= position <= 1:
                    raise ValueError("a fader position is from 0 to 1")
                if 0 <= index < len(FADER_KEYS):
                    self.levels[FADER_KEYS[index]] = faderLaw(position)  # the knob is where the hand put it
                self.send(json.dumps({"slider.%d" % index: position}, separators=(",", ":")))
            elif what == "enc" and len(words) == 3:
                self.send(json.dumps({"enc.%d" % int(words[1]): int(words[2])}, separators=(",", ":")))
            elif what == "pad" and len(words) == 2:
                self.send('{"P.%d.press":1}' % int(words[1]))
            elif what == "bank" and len(words) == 2:
                self.send('{"bank.select":%d}' % int(words[1]))
            elif what == "init" and len(words) == 1:
                self.send("INIT")
            elif what == "play" and len(words) == 1:
                threading.Thread(target=self.play, daemon=True).start()
            elif what == "help":
                say(HELP)
            else:
                say("error: unknown command: %s (try help)" % line)
        except (ValueError, OverflowError) as error:
            say("error: %s: %s" % (line, error))

    def play(self):
        for what, index, value in SCRIPT:
            self.command("%s %d %s" % (what, index, "" if value is None else value))
            time.sleep(0.05 if what == "fader" else 0.4)
        say("script done")

    def received(self, line):
        if line == "INIT":
            self.replaying = 1
            say("from bridge INIT" + self.clock())
            return
        if line == "":
            return
        try:
            pairs = json.loads(line)
            if not isinstance(pairs, dict):
                raise ValueError("not an object")
        except ValueError:
            say("error: bridge wrote %r" % line)
            return
        for key, value in pairs.items():
            self.apply(key, value)
        # LED lines come a dozen at a time; the live view shows them.
        leds = all(key[:2] in ("P.", "K.") for key in pairs)
        if self.replaying:
            self.replaying += 1
        elif not leds:
            say("from bridge " + line + self.clock())

    def apply(self, key, value):
        if key in self.levels:
            self.levels[key] = value
        elif key.startswith("P.") and key.endswith(".color"):
            self.pads[key[2:-6]] = value
        elif key.startswith("P.") and key.endswith(".blink"):
            self.blinks[key[2:-6]] = value
        elif key.rsplit(".", 1)[-1] in ("mute", "solo"):
            self.buttons[key] = value

    def quiet(self):
        """Called when the bridge has been silent for a moment."""
        if self.replaying:
            say("from bridge state replay of %d lines" % (self.replaying - 1))
            self.replaying = 0
        self.showView()

    def padText(self, slot):
        colour = self.pads.get(slot)
        mark = "*" if self.blinks.get(slot) else "o"
        if not isinstance(colour, str) or len(colour) != 7:
            return mark
        if not self.color:
            return colour[0:2] + colour[3] + colour[5] + mark
        r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
        return "\033[38;2;%d;%d;%dm%s\033[0m" % (r, g, b, "\u25cf" if mark == "*" else "\u25a0")

    def showView(self):
        faders = []
        for strip, key in zip(STRIPS, FADER_KEYS):
            level = self.levels[key]
            text = "--" if not isinstance(level, (int, float)) else "-inf" if level <= -96 else "%.1f" % level
            flags = ("M" if self.buttons.get(strip + ".mute") else "") + ("S" if self.buttons.get(strip + ".solo") else "")
            faders.append("%s %s%s" % (strip, text, flags and " " + flags))
        pads = " ".join(self.padText(str(slot)) for slot in range(6))
        view = "view | " + "  ".join(faders) + " | pads " + pads
        if view != self.lastView:
            self.lastView = view
            say(view)
            if self.panel:
                say("panel " + json.dumps(self.panelState(), separators=(",", ":")))

    def panelState(self):
        faders = []
        for strip, label, key in zip(STRIPS, LABELS, FADER_KEYS):
            level = self.levels[key]
            known = isinstance(level, (int, float)) and math.isfinite(level)
            faders.append({"strip": strip, "label": label, "level": level if known else None,
                           "position": faderPosition(level) if known else None,
                           "mute": bool(self.buttons.get(strip + ".mute")), "solo": bool(self.buttons.get(strip + ".solo"))})
        pads = [{"colour": self.pads.get(str(slot)) if isinstance(self.pads.get(str(slot)), str) else None,
                 "blink": bool(self.blinks.get(str(slot)))} for slot in range(6)]
        return {"faders": faders, "pads": pads}


def openPty(link):
    master, slave = os.openpty()
    for fd in (master, slave):
        tty.setraw(fd, termios.TCSANOW)
    name = os.ttyname(slave)
    if link:
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(name, link)
    return master, slave, name


def readCommands(surface):
    for line in sys.stdin:
        surface.command(line.strip())


def main():
    args = sys.argv[1:]
    link = args[args.index("--link") + 1] if "--link" in args else None
    master, _slave, name = openPty(link)  # the slave stays open so the line never hangs up
    surface = Surface(master, "--color" in args, "--stamp" in args, "--panel" in args)
    say("ready " + name)
    surface.send("INIT")
    threading.Thread(target=readCommands, args=(surface,), daemon=True).start()
    pending = b""
    while True:
        ready, _, _ = select.select([master], [], [], 0.15)
        if not ready:
            surface.quiet()
            continue
        pending += os.read(master, 65536)
        *lines, pending = pending.split(b"\n")
        for line in lines:
            surface.received(line.decode("utf-8", "replace").replace("\r", ""))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
