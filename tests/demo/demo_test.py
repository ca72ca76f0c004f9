#!/usr/bin/env python3
"""The whole system on the simulated board, run as a user runs it:
scripts/demo.sh in its scripted mode, stopped with Ctrl-C (SIGINT to its
process group) once the script is done.

    demo_test.py BUILD_DIR
"""
import json
import os
import signal
import subprocess
import sys
import shutil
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


class DemoScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Outside /tmp, as the board has a /tmp of its own; kept for a look after a failure.
        cls.shots = os.path.join(BUILD, "demo-test")
        shutil.rmtree(cls.shots, ignore_errors=True)
        cls.mark = "DEMO_TEST_MARK=" + uuid.uuid4().hex
        env = dict(os.environ, DEMO_TEST_MARK=cls.mark.split("=")[1])
        env.pop("DISPLAY", None)
        started = time.monotonic()
        demo = subprocess.Popen(
            [os.path.join(REPO, "scripts/demo.sh"), "--no-install", "--no-build", "--build-dir", BUILD,
             "--shots", cls.shots, "--script", "--seconds", "150"],
            cwd=REPO, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, process_group=0)
        cls.lines = []
        cls.upAfter = None  # seconds from the command to everything up
        for line in demo.stdout:
            cls.lines.append(line.rstrip("\n"))
            if line.startswith("demo     | up after"):
                cls.upAfter = time.monotonic() - started
            if line.startswith("script   | done") or "demo     | error" in line:
                os.killpg(demo.pid, signal.SIGINT)  # Ctrl-C
                break
        cls.lines += demo.stdout.read().splitlines()
        cls.status = demo.wait(30)
        cls.seconds = time.monotonic() - started
        cls.output = "\n".join(cls.lines)

    def program(self, name):
        return [line[11:] for line in self.lines if line.startswith("%-9s| " % name)]

    def shot(self, name):
        return Image.open(os.path.join(self.shots, name + ".png")).convert("RGB")

    def test_comes_up_within_a_minute_and_stops_cleanly_on_ctrl_c(self):
        self.assertIsNotNone(self.upAfter, self.output)
        self.assertLess(self.upAfter, 60)
        self.assertIn("script   | done", self.output)
        self.assertEqual(self.status, 0, self.output)
        self.assertEqual(self.lines[-1], "demo     | stopped")
        self.assertIn("Termination detected", "\n".join(self.program("knobwire")))
        self.assertEqual(markedProcesses(self.mark), [])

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
