#!/usr/bin/env python3
"""The whole-board checks on the emulated board that scripts/board-vm.sh
started (its run folder holds the QMP, guest-agent and peer files).

    board_check.py RUN_DIR                       run the checks, print figures
    board_check.py RUN_DIR --screendump FILE     save the screen as PNG

The board boots twice: the first boot installs the packages and reboots.
"""
import base64
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time

RUN = sys.argv[1]
WIDTH, HEIGHT = 1024, 600
KNOB = (0xF0, 0xC0, 0x00)
STRIP0 = range(20, 120)
# Seconds from the reboot into the packages to both units active. On a
# loaded machine the emulated kernel alone can take longer than the board's
# 120 s: BOARD_BOOT_LIMIT widens it, and the figure printed says how long.
BOOT_LIMIT = float(os.environ.get("BOARD_BOOT_LIMIT", "120"))


class Channel:
    """A line-delimited JSON peer on a Unix socket: QMP or the guest agent."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        # QEMU serves one client at a time; a second one would wait for ever.
        self.sock.settimeout(5)
        self.sock.connect(path)
        self.pending = b""
        self.events = []

    def read(self, timeout):
        self.sock.settimeout(timeout)
        while b"\n" not in self.pending:
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("closed")
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        return json.loads(line)

    def call(self, command, timeout=30, **arguments):
        self.sock.sendall(json.dumps({"execute": command, "arguments": arguments}).encode() + b"\n")
        end = time.monotonic() + timeout
        while True:
            message = self.read(max(0.1, end - time.monotonic()))
            if "event" in message:
                self.events.append((time.monotonic(), message["event"]))
            elif "error" in message:
                raise RuntimeError("%s: %s" % (command, message["error"]))
            elif "return" in message:
                return message["return"]


def qmp():
    channel = Channel(os.path.join(RUN, "qmp.sock"))
    channel.read(10)  # greeting
    channel.call("qmp_capabilities")
    return channel


class Guest:
    """Commands in the guest through its agent; reconnects across reboots."""

    def __init__(self):
        self.channel = None
        self.serial = 0

    def drop(self):
        # QEMU serves one client on the socket: a stale one must go first.
        if self.channel:
            self.channel.sock.close()
        self.channel = None

    def sync(self):
        self.drop()
        self.channel = Channel(os.path.join(RUN, "agent.sock"))
        self.serial += 1
        self.channel.sock.sendall(json.dumps({"execute": "guest-sync", "arguments": {"id": self.serial}}).encode() + b"\n")
        while self.channel.read(3).get("return") != self.serial:
            pass

    def run(self, command, timeout=30):
        """(exit status, output) of a shell command, or None when the agent is not there."""
        try:
            if self.channel is None:
                self.sync()
            pid = self.channel.call("guest-exec", timeout=10, path="/bin/sh", arg=["-c", command],
                                    **{"capture-output": True})["pid"]
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                status = self.channel.call("guest-exec-status", timeout=10, pid=pid)
                if status["exited"]:
                    output = base64.b64decode(status.get("out-data", "")) + base64.b64decode(status.get("err-data", ""))
                    return status.get("exitcode", -1), output.decode("utf-8", "replace")
                time.sleep(0.2)
            raise TimeoutError(command)
        except (OSError, ConnectionError, ValueError, RuntimeError):
            self.drop()
            return None


def screen(monitor):
    """The screen as rows of (r, g, b), from QMP's screendump (PPM)."""
    path = os.path.join(RUN, "screen.ppm")
    monitor.call("screendump", filename=path)
    with open(path, "rb") as file:
        data = file.read()
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    width, height = int(match.group(1)), int(match.group(2))
    pixels = data[match.end():]
    return width, height, pixels


def knobRow(shot):
    """The middle row of strip 0's fader knob, or None when it is not shown."""
    width, height, pixels = shot
    if (width, height) != (WIDTH, HEIGHT):
        return None
    def isKnob(at):
        # Within a 16-bit colour's rounding of the knob's colour.
        return all(abs(pixels[at + i] - KNOB[i]) <= 12 for i in range(3))
    rows = [y for y in range(HEIGHT) if sum(1 for x in STRIP0 if isKnob((y * WIDTH + x) * 3)) > 20]
    return (rows[0] + rows[-1]) / 2 if rows else None


def waitFor(what, probe, seconds, step=1.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = probe()
        if result:
            return result
        time.sleep(step)
    raise AssertionError("not within %d s: %s" % (seconds, what))


def logLines(name):
    with open(os.path.join(RUN, name), errors="replace") as file:
        return file.read().splitlines()


def tell(peer, line):
    with open(os.path.join(RUN, peer), "w") as fifo:
        fifo.write(line + "\n")


def press(monitor, points):
    """A finger on the tablet: down at the first point, moved through the rest, up."""
    def move(x, y):
        return [{"type": "abs", "data": {"axis": "x", "value": int(x * 32767 / (WIDTH - 1))}},
                {"type": "abs", "data": {"axis": "y", "value": int(y * 32767 / (HEIGHT - 1))}}]
    monitor.call("input-send-event", events=move(*points[0]))
    # lumenvas polls the pointer's state: on the slow emulated board each
    # state is held long enough for a poll to see it.
    time.sleep(0.5)
    monitor.call("input-send-event", events=[{"type": "btn", "data": {"down": True, "button": "left"}}])
    for point in points[1:]:
        time.sleep(0.5)
        monitor.call("input-send-event", events=move(*point))
    time.sleep(0.5)
    monitor.call("input-send-event", events=[{"type": "btn", "data": {"down": False, "button": "left"}}])


def figure(name, seconds):
    print("board-check: %s: %.0f s" % (name, seconds), flush=True)


def check(guest):
    started = float(open(os.path.join(RUN, "started")).read())
    monitor = qmp()

    # First boot: the packages install, then the board reboots by itself.
    waitFor("the packages installed and the reboot", lambda: monitor.call("query-status") and
            any(event == "RESET" for _, event in monitor.events), 900, 2)
    reset = next(at for at, event in monitor.events if event == "RESET")
    figure("first boot and install", reset - (started - time.time() + time.monotonic()))
    guest.drop()

    def bothActive():
        result = guest.run("systemctl is-active knobwire lumenvas")
        return result is not None and result[1].split() == ["active", "active"]
    waitFor("knobwire and lumenvas active", bothActive, BOOT_LIMIT)
    figure("boot to both units active", time.monotonic() - reset)

    def mixerShown():
        return knobRow(screen(monitor)) is not None
    waitFor("the mixer screen on the display", mixerShown, 120)
    figure("boot to the mixer on screen", time.monotonic() - reset)
    # From lumenvas's start to its first frame, on the guest's clock (an
    # upper bound: the screen is sampled once a second).
    _, clock = guest.run("systemctl show -P ActiveEnterTimestampMonotonic lumenvas; cut -d' ' -f1 /proc/uptime")
    activeAt, now = clock.split()
    figure("lumenvas start to its first frame", float(now) - int(activeAt) / 1e6)

    # Its own output, and the compositor's, under the unit.
    status, journal = guest.run("journalctl -u lumenvas -b --no-pager -o cat")
    # The kiosk start's choice for virtio-gpu without VIRGL, from the process
    # that becomes cage.
    for line in ("Uses wayland: yes", "Initialising graphics...", "the compositor draws with pixman"):
        assert line in journal, "journalctl -u lumenvas lacks %r:\n%s" % (line, journal)
    _, shown = guest.run("systemctl status lumenvas --no-pager -n 50")
    assert "Uses wayland: yes" in shown, shown

    # A press and drag on the fader of strip 0 reaches the web application as
    # touches, and the fader moves there, on the screen and on the surface.
    # Pressed once the screen has settled (two samples alike): the first
    # frames keep the emulated board busy for seconds.
    waitFor("the screen settled", lambda: screen(monitor) == (time.sleep(2) or screen(monitor)), 60, 0.5)
    before = knobRow(screen(monitor))
    surfaceLines = len(logLines("surface.log"))
    press(monitor, [(70, before), (70, before - 40), (70, before - 80)])
    waitFor("the touches at the web application",
            lambda: any(line.startswith("touch DOWN_") for line in logLines("webapp.log")) and
            any(line.startswith("touch UP_") for line in logLines("webapp.log")), 60)
    after = waitFor("the fader moved up on the screen",
                    lambda: (lambda row: row if row is not None and row < before - 20 else None)(knobRow(screen(monitor))), 30)
    waitFor("the fader at the surface", lambda: any(line.startswith("from bridge {") and '"i.0.' in line
                                                    for line in logLines("surface.log")[surfaceLines:]), 30)

    # A fader line from the surface moves the fader on the screen.
    tell("surface-in", "fader 0 0.1")
    waitFor("the surface's fader on the screen",
            lambda: (lambda row: row is not None and row > after + 40)(knobRow(screen(monitor))), 60)

    # Bluetooth on at the server: the module pairs and its name is reported.
    tell("app-in", "bt on")
    waitFor("the paired name at the server",
            lambda: any("from bridge" in line and "Demo Phone" in line for line in logLines("webapp.log")), 60)

    # The screen's brightness reaches the backlight file.
    tell("app-in", "set settings.brightness.screen 0.5")
    waitFor("the backlight level in its file",
            lambda: (guest.run("cat /var/lib/board-vm/backlight/backlight/backlight/brightness") or (1, ""))[1].strip()
            not in ("", "0"), 30)

    # An embedded picture drawn scaled appears, written straight into the
    # display server's pipe: squeezed to half in both directions, and to a
    # quarter in height only. Inside its rings red follows x and green y
    # (assets/make_images.py), so an empty or misplaced picture fails.
    def picturesDrawn():
        commands = [{"obj": "ctx", "call": "fillStyle", "args": ["#ffffff"]},
                    {"obj": "ctx", "call": "fillRect", "args": [600, 100, 320, 120]},
                    {"obj": "ctx", "call": "drawImage", "args": [{"$key": "QR"}, 610, 110, 80, 80]},
                    {"obj": "ctx", "call": "drawImage", "args": [{"$key": "QR"}, 720, 110, 161, 40]},
                    {"obj": "ctx", "call": "drawFrame", "args": []}]
        guest.run("printf '%%s\\n' '%s' > /tmp/lumenvas" % json.dumps(commands, separators=(",", ":")))
        time.sleep(1)
        width, height, pixels = screen(monitor)
        def near(x, y, expected):
            at = (y * width + x) * 3
            return all(abs(pixels[at + i] - expected[i]) <= 20 for i in range(3))
        inside = lambda tx, ty: (255 * tx // 160, 255 * ty // 160, 190)
        return (width, height) == (WIDTH, HEIGHT) and all(
            near(x, y, expected) for x, y, expected in [
                (610 + 20, 110 + 20, inside(40, 40)), (610 + 60, 110 + 30, inside(120, 60)),
                (720 + 80, 110 + 10, inside(80, 40)), (720 + 120, 110 + 30, inside(120, 120))])
    waitFor("the scaled pictures on the screen", picturesDrawn, 60, 2)

    # A crashed display server comes back with its screen: the web
    # application connects to the new one, which shows the mixer again.
    connected = sum(1 for line in logLines("webapp.log") if line.startswith("display connected"))
    crashed = time.monotonic()
    guest.run("pkill -SEGV -x lumenvas")
    waitFor("the web application at the restarted lumenvas",
            lambda: sum(1 for line in logLines("webapp.log") if line.startswith("display connected")) > connected, 120)
    waitFor("the screen back after a crash", mixerShown, 60)
    figure("crash to screen back", time.monotonic() - crashed)

    print("board-check: all checks passed")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[2] == "--screendump":
        width, height, pixels = screen(qmp())
        subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "rgb:-", sys.argv[3]],
                       input=pixels, check=True)
    else:
        guest = Guest()
        try:
            check(guest)
        except Exception:
            # The run folder goes with the board: keep what tells why.
            kept = RUN.rstrip("/") + "-failed"
            os.makedirs(kept, exist_ok=True)
            for name in ("webapp.log", "surface.log", "bt.log", "console.log", "qemu.log", "screen.ppm"):
                if os.path.exists(os.path.join(RUN, name)):
                    shutil.copy(os.path.join(RUN, name), kept)
            journal = guest.run("journalctl -b --no-pager -u lumenvas -u knobwire -u seatd -u board-install"
                                " | tail -n 400; systemctl --failed --no-pager")
            if journal:
                with open(os.path.join(kept, "guest-journal.txt"), "w") as file:
                    file.write(journal[1])
            print("board-check: failed; logs kept in " + kept, file=sys.stderr)
            raise
