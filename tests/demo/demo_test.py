#!/usr/bin/env python3
"""The whole system on the simulated board, run as a user runs it:
scripts/demo.sh in its scripted mode, which ends by itself once its checks
are done; and the demo with its live page in a real browser, stopped with
Ctrl-C (SIGINT to its process group).

    demo_test.py BUILD_DIR
"""
import fcntl
import json
import os
import re
import select
import struct
import termios
import signal
import subprocess
import sys
import shutil
import socket
import time
import unittest
import uuid

from PIL import Image

from marked_processes import markedProcesses

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(REPO, "build")
LAYOUT = json.loads(subprocess.run(["node", os.path.join(REPO, "sim/mixer_screen.js"), "--layout"],
                                   capture_output=True, text=True, check=True).stdout)
KNOB = (0xF0, 0xC0, 0x00)


def knobCentre(image, strip):
    """The vertical centre of the fader knob drawn in a strip, from its colour."""
    x = LAYOUT["stripX"][strip] + LAYOUT["stripWidth"] // 2 - 20
    rows = [y for y in range(LAYOUT["fader"]["top"] - 20, LAYOUT["fader"]["bottom"] + 20)
            if all(abs(a - b) <= 8 for a, b in zip(image.getpixel((x, y))[:3], KNOB))]
    return (rows[0] + rows[-1]) / 2 if rows else None


def knobYAt(position):
    fader = LAYOUT["fader"]
    return fader["bottom"] - position * (fader["bottom"] - fader["top"])


def freePort():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def startDemo(shots, *options):
    """scripts/demo.sh in its own process group, its output a pipe; and its mark."""
    mark = uuid.uuid4().hex
    env = dict(os.environ, DEMO_TEST_MARK=mark)
    env.pop("DISPLAY", None)
    demo = subprocess.Popen(
        [os.path.join(REPO, "scripts/demo.sh"), "--no-install", "--no-build", "--build-dir", BUILD,
         "--shots", shots, "--port", str(freePort())] + list(options),
        cwd=REPO, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        text=True, process_group=0)
    return demo, "DEMO_TEST_MARK=" + mark


def readUntil(demo, lines, text):
    """Reads the demo's lines into `lines` until one starts with `text`; that line or None at the end."""
    for line in demo.stdout:
        lines.append(line.rstrip("\n"))
        if line.startswith(text):
            return line
    return None


def programLines(lines, name):
    return [line[11:] for line in lines if line.startswith("%-9s| " % name)]


class DemoScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Kept for a look after a failure.
        cls.shots = os.path.join(BUILD, "demo-test")
        shutil.rmtree(cls.shots, ignore_errors=True)
        started = time.monotonic()
        demo, cls.mark = startDemo(cls.shots, "--script", "--seconds", "150")
        cls.lines = []
        cls.upAfter = None  # seconds from the command to everything up
        if readUntil(demo, cls.lines, "demo     | up after"):
            cls.upAfter = time.monotonic() - started
        cls.lines += demo.stdout.read().splitlines()
        demo.stdout.close()
        cls.status = demo.wait(30)
        cls.seconds = time.monotonic() - started
        cls.output = "\n".join(cls.lines)

    def program(self, name):
        return programLines(self.lines, name)

    def shot(self, name):
        return Image.open(os.path.join(self.shots, name + ".png")).convert("RGB")

    def test_comes_up_within_a_minute_and_ends_after_its_checks_without_errors(self):
        self.assertIsNotNone(self.upAfter, self.output)
        self.assertLess(self.upAfter, 60)
        self.assertIn("script   | done: every check passed", self.output)
        self.assertEqual(self.status, 0, self.output)
        self.assertEqual(self.lines[-1], "demo     | stopped")
        # knobwire goes first, so no stand-in vanishes under it.
        stopping = self.lines[self.lines.index("status: stopping"):]
        self.assertIn("knobwire | Termination detected", stopping)
        self.assertEqual([line for line in stopping if "rror" in line], [])
        self.assertEqual(markedProcesses(self.mark), [])

    def test_no_alarming_lines(self):
        # Such as the backlight power file this machine does not have.
        self.assertNotIn("No such file or directory", self.output)

    def test_no_sanitizer_reports(self):
        for report in ("ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"):
            self.assertNotIn(report, self.output)

    def test_screenshot_shows_the_mixer_screen(self):
        image = self.shot("screen")
        self.assertEqual(image.size, (1024, 600))
        self.assertEqual(image.getpixel((5, 5)), (0x1C, 0x22, 0x30))  # header
        for strip in range(len(LAYOUT["strips"])):
            self.assertIsNotNone(knobCentre(image, strip), "no fader knob in strip %d" % strip)

    def test_surface_fader_ride_reaches_server_and_screen(self):
        # The script's ride ends with fader 0 at 0.25, which the fader law makes -32.18 dB.
        self.assertIn('from bridge {"i.0.mix":-32.1801058938}', self.program("webapp"))
        self.assertAlmostEqual(knobCentre(self.shot("after-surface"), 0), knobYAt(0.25), delta=2)
        # The encoder turns reached the server as pan values.
        self.assertIn('from bridge {"i.0.pan":0.55}', self.program("webapp"))

    def test_touch_drag_reaches_server_and_moves_the_surface_fader(self):
        webapp = self.program("webapp")
        self.assertTrue(any(line.startswith("touch DOWN_") for line in webapp), "no touch reached the web app")
        self.assertTrue(any(line.startswith("touch UP_") for line in webapp))
        sent = [line for line in webapp if line.startswith('to bridge {"i.1.mix":')]
        self.assertTrue(sent, "the drag changed no level")
        last = json.loads(sent[-1][len("to bridge "):])["i.1.mix"]
        self.assertAlmostEqual(last, 1.46, delta=0.3)  # dragged to 0.75 of the travel
        self.assertIn('from bridge {"i.1.mix":%s}' % json.dumps(last), self.program("surface"))
        self.assertAlmostEqual(knobCentre(self.shot("after-touch"), 1), knobYAt(0.75), delta=3)

    def test_brightness_at_the_server_sets_the_backlight(self):
        # 0.5 on the backlight's square law, after the level of the server's first state
        self.assertEqual(self.program("backlight")[-1], "level 1216")

    def test_bluetooth_on_at_the_server_shows_the_paired_name(self):
        self.assertIn('from bridge {"btPairedName":"Demo Phone"}', self.program("webapp"))
        box = LAYOUT["header"]["bluetooth"]
        region = (box["x"], box["y"], box["x"] + box["w"], box["y"] + box["h"])
        before = self.shot("after-touch").crop(region)
        after = self.shot("after-bluetooth").crop(region)
        self.assertNotEqual(list(before.getdata()), list(after.getdata()))
        # The connected icon is drawn in the link colour.
        self.assertIn((0x30, 0x80, 0xFF), set(after.getdata()))


class LivePage(unittest.TestCase):
    """The demo's page in headless Chromium: the screen shows, a drag on it
    moves a fader; a second demo on the same files refuses; Ctrl-C ends it all
    with 130."""

    def test_page_in_a_browser_then_a_second_demo_and_ctrl_c(self):
        shots = os.path.join(BUILD, "demo-page-test")
        shutil.rmtree(shots, ignore_errors=True)
        demo, mark = startDemo(shots, "--seconds", "150")
        lines = []
        try:
            url = readUntil(demo, lines, "demo     | live page: ")
            self.assertIsNotNone(url, "\n".join(lines))
            self.assertIsNotNone(readUntil(demo, lines, "demo     | up after"), "\n".join(lines))
            # Lines go on arriving while the browser works; they are read at the end.
            second, secondMark = startDemo(shots, "--seconds", "5")
            secondOutput = second.communicate(timeout=60)[0]
            self.assertEqual(second.returncode, 1, secondOutput)
            self.assertIn("demo: another demo is running with %s" % shots, secondOutput)

            strip = 2  # "In 3", dragged from its knob at -inf to three quarters up
            browser = subprocess.run(["node", os.path.join(REPO, "tests/demo/browser_drag.js"), url.split()[-1],
                                      str(strip), "530", str(round(knobYAt(0.75)))],
                                     capture_output=True, text=True, timeout=90)
            self.assertEqual(browser.returncode, 0, browser.stderr)
            shown = json.loads(browser.stdout)
            self.assertEqual(shown["header"], [0x1C, 0x22, 0x30])  # the mixer screen's header, drawn on the page
            self.assertIn("up: xvfb", shown["status"])
            self.assertAlmostEqual(shown["position"], 0.75, delta=0.02)  # the panel: the surface's fader
        finally:
            os.killpg(demo.pid, signal.SIGINT)  # Ctrl-C
            lines += demo.stdout.read().splitlines()
            demo.stdout.close()
            status = demo.wait(30)
        output = "\n".join(lines)
        self.assertEqual(status, 130, output)
        self.assertEqual(lines[-1], "demo     | stopped")
        webapp = programLines(lines, "webapp")
        self.assertTrue(any(line.startswith("touch DOWN_") for line in webapp), output)
        self.assertTrue(any(line.startswith("touch UP_") for line in webapp), output)
        sent = [json.loads(line[len("to bridge "):]) for line in webapp if line.startswith('to bridge {"i.2.mix":')]
        self.assertTrue(sent, output)
        self.assertIn('from bridge {"i.2.mix":%s}' % json.dumps(sent[-1]["i.2.mix"]), programLines(lines, "surface"))
        self.assertEqual(markedProcesses(mark), [])
        self.assertEqual(markedProcesses(secondMark), [])


class OnATerminal(unittest.TestCase):
    """The demo as typed at on a terminal (a pseudo-terminal it has as its
    controlling one): what is typed stays in view, commands are numbered as
    the screen, bad ones say why and change nothing, periodic traffic is
    hidden, Ctrl-C ends it with 130 and gives the terminal back as it was."""

    def setUp(self):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
        self.mark = uuid.uuid4().hex
        env = dict(os.environ, DEMO_TEST_MARK=self.mark, TERM="xterm")
        env.pop("DISPLAY", None)
        shots = os.path.join(BUILD, "demo-terminal-test")
        self.demo = subprocess.Popen(
            [os.path.join(REPO, "scripts/demo.sh"), "--no-install", "--no-build", "--build-dir", BUILD,
             "--shots", shots, "--port", str(freePort()), "--seconds", "150"],
            cwd=REPO, env=env, stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.slave = slave
        self.output = ""

    def tearDown(self):
        if self.demo.poll() is None:
            os.killpg(self.demo.pid, signal.SIGKILL)
            self.demo.wait()
        os.close(self.master)
        os.close(self.slave)

    def read(self, seconds, until=None):
        """The terminal's output for `seconds`, or until `until` shows in it."""
        got = ""
        end = time.monotonic() + seconds
        while time.monotonic() < end and not (until and until in got):
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    got += os.read(self.master, 65536).decode("utf-8", "replace")
                except OSError:
                    break
        self.output += got
        return got

    def type(self, text):
        os.write(self.master, text.encode())

    def lines(self, got):
        """The lines of output, the footer's redraws taken out."""
        return re.sub(r"\r\x1b\[K(\x1b\[A\r\x1b\[K)?", "\n", got).replace("\r", "").split("\n")

    def command(self, line, seconds=1.5):
        self.type(line + "\r")
        return [l for l in self.lines(self.read(seconds)) if l and not l.startswith(("> ", "help lists the commands |"))]

    def test_typing_at_the_demo(self):
        self.assertIn("demo     | up after", self.read(60, "demo     | up after"))
        # Typed while the surface's script pours out lines: kept at the bottom.
        self.type("hel")
        got = self.read(2)
        self.assertIn("surface  |", got)
        self.assertTrue(got.endswith("\n> hel"), repr(got[-200:]))
        help = self.command("p")
        for usage in ("fader N V", "enc N D", "pad N", "button N", "init", "play", "set KEY VALUE", "get KEY",
                      "bt on|off", "bank N", "emit JSON", "frame", "verbose on|off", "help", "quit"):
            self.assertTrue(any(line.startswith("demo     | " + usage + " ") for line in help), (usage, help))

        for typed, reason in [
                ("set", "demo     | usage: set KEY VALUE"),
                ("fader 99 0.5", "demo     | fader: N is from 1 to 9"),
                ("fader 0 0.5", "demo     | fader: N is from 1 to 9"),
                ("fader 1 1e999", "demo     | fader: V is a position from 0 (bottom) to 1 (top)"),
                ("pad -1", "demo     | pad: N is from 1 to 6"),
                ("bank 5", "demo     | bank: N is from 1 to 4"),
                ("enc 1 x", "demo     | enc: D is a whole number of detents, -100 to 100, not 0"),
                ("get nosuch.key", "webapp   | error: no such key: nosuch.key"),
                ("set nosuch.key 1", "webapp   | error: no such key: nosuch.key"),
                ("set i.0.mix loud", "webapp   | error: i.0.mix takes a number"),
                ("frobnicate", "demo     | unknown command: frobnicate (try help)")]:
            answer = self.command(typed, 0.7)
            self.assertEqual([line for line in answer if "|" in line and "view |" not in line], [reason], typed)

        # Numbered as on the screen: fader 2 is "In 2", pad 3 the third, bank 2 "Bank 2".
        self.assertIn('surface  | sent {"slider.1":0.3}', self.command("fader 2 0.3"))
        self.assertIn('surface  | sent {"P.2.press":1}', self.command("pad 3"))
        self.assertIn('webapp   | to bridge {"bank":1}', self.command("bank 2"))

        # Bluetooth on: its status polls are hidden until asked for.
        self.assertTrue(any("btPairedName" in line for line in self.command("bt on", 8)))
        self.assertNotIn("A5 04 1B", self.read(3))
        self.command("verbose on", 0.2)
        self.assertIn("A5 04 1B", self.read(3))

        self.type("\x03")  # Ctrl-C
        stopping = self.lines(self.read(30, "demo     | stopped"))
        self.assertEqual(self.demo.wait(30), 130, self.output[-2000:])
        self.assertEqual([line for line in stopping if "rror" in line], [])
        mode = termios.tcgetattr(self.slave)
        self.assertTrue(mode[3] & termios.ECHO and mode[3] & termios.ICANON)  # the terminal as it was
        self.assertEqual(markedProcesses("DEMO_TEST_MARK=" + self.mark), [])


class ScriptFailure(unittest.TestCase):
    def test_a_failed_step_is_named_and_ends_with_1(self):
        shots = os.path.join(BUILD, "demo-fail-test")
        demo, mark = startDemo(shots, "--script")
        lines = []
        try:
            self.assertIsNotNone(readUntil(demo, lines, "demo     | up after"), "\n".join(lines))
            # The surface stand-in dies before its script is through.
            for pid in markedProcesses(mark):
                with open("/proc/%s/cmdline" % pid, "rb") as file:
                    if b"surface.py" in file.read():
                        os.kill(int(pid), signal.SIGKILL)
            lines += demo.stdout.read().splitlines()
        finally:
            demo.stdout.close()
            status = demo.wait(60)
        output = "\n".join(lines)
        self.assertEqual(status, 1, output)
        self.assertIn("script   | failed: the surface's script did not finish", lines, output)
        self.assertEqual(lines[-1], "demo     | stopped")
        self.assertEqual(markedProcesses(mark), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
