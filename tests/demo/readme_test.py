#!/usr/bin/env python3
"""Runs each recipe of the README's "Running the programs by hand" section as
written: only the build folder and /var/tmp/board are replaced by this run's
own, and typing is done through the recipe's standard input.

    readme_test.py BUILD_DIR
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

from PIL import Image

from marked_processes import markedProcesses

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(REPO, "build")


def recipes():
    """The indented code blocks of the section, in order."""
    with open(os.path.join(REPO, "README.md")) as file:
        text = file.read()
    section = "\n" + text.split("## Running the programs by hand\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"(?:^|\n\n)((?:    .*\n?)+)", section)
    return ["\n".join(line[4:] for line in block.rstrip("\n").split("\n")) for block in blocks]


def block(startingWith):
    found = [b for b in recipes() if b.startswith(startingWith)]
    assert len(found) == 1, "no single recipe starts with %r" % startingWith
    return found[0]


def inBuild(text):
    """The recipe with this run's build folder for build/."""
    return re.sub(r"(?<![\w/])build/", BUILD + "/", text)


def waitForText(path, text, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            with open(path, errors="replace") as file:
                if text in file.read():
                    return True
        except OSError:
            pass
        time.sleep(0.1)
    return False


class Recipe:
    """A recipe running in its own process group, its output going to a file."""

    def __init__(self, text, folder):
        self.folder = folder
        self.text = inBuild(text).replace("/var/tmp/board", folder)
        self.mark = uuid.uuid4().hex
        self.outPath = folder + ".out"
        with open(self.outPath, "w") as out:
            self.process = subprocess.Popen(["bash", "-c", self.text], cwd=REPO, stdin=subprocess.PIPE,
                                            stdout=out, stderr=subprocess.STDOUT, process_group=0,
                                            env=dict(os.environ, RECIPE_MARK=self.mark))

    def type(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def output(self):
        with open(self.outPath, errors="replace") as file:
            return file.read()

    def interrupt(self):
        """Ctrl-C: SIGINT to the whole foreground group; then nothing may be left."""
        self.process.stdin.close()
        os.killpg(self.process.pid, signal.SIGINT)
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            raise
        end = time.monotonic() + 5
        while markedProcesses("RECIPE_MARK=" + self.mark) and time.monotonic() < end:
            time.sleep(0.1)
        return markedProcesses("RECIPE_MARK=" + self.mark)


class ReadmeRecipes(unittest.TestCase):
    def setUp(self):
        # Not under /tmp: the recipes show the board's /tmp through this folder.
        os.makedirs(os.path.join(BUILD, "readme-test"), exist_ok=True)
        self.work = tempfile.mkdtemp(dir=os.path.join(BUILD, "readme-test"))
        self.board = os.path.join(self.work, "board")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_wavmend_on_a_recording_cut_off_as_shown(self):
        subprocess.run(["bash", "-c", block("sox -n ")], cwd=self.work, check=True)
        with open(os.path.join(self.work, "take.wav"), "rb") as file:
            cut = file.read()
        dataAt = cut.index(b"data") + 8
        self.assertEqual(struct.unpack("<I", cut[dataAt - 4:dataAt])[0], 0xFFFFFFFF)  # the recorder's placeholder
        self.assertNotEqual((len(cut) - dataAt) % 4, 0)  # and a partial last block
        subprocess.run(["bash", "-c", inBuild(block("build/wavtool/wavmend"))], cwd=self.work, check=True)
        with open(os.path.join(self.work, "final.wav"), "rb") as file:
            fixed = file.read()
        self.assertEqual(struct.unpack("<I", fixed[dataAt - 4:dataAt])[0], (len(cut) - dataAt) // 4 * 4)
        self.assertEqual(len(fixed), dataAt + (len(cut) - dataAt) // 4 * 4)

    def test_fpgaload_on_a_pretend_board(self):
        text = inBuild(block("build/tests/harness/boardns --mem -- build/fpga/fpgaload"))
        result = subprocess.run(["bash", "-c", text], cwd=REPO, capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, "00000000\n"), result.stderr)

    def test_knobwire_with_the_web_application_and_the_surface(self):
        first = block("mkdir -p /var/tmp/board && touch /var/tmp/board/surface-in")
        recipe = Recipe(first, self.board)
        try:
            self.assertTrue(waitForText(recipe.outPath, "bridge connected"), recipe.output())
            self.assertTrue(waitForText(os.path.join(self.board, "surface.log"), "state replay"))
            recipe.type("set i.0.mix -5")
            self.assertTrue(waitForText(os.path.join(self.board, "surface.log"), "view | i.0 -5.0 "))
            other = block('echo "fader 0 0.8"').replace("/var/tmp/board", self.board)
            shown = subprocess.run(["bash", "-c", other], capture_output=True, text=True, check=True).stdout
            self.assertIn("==> %s/knobwire.log <==" % self.board, shown)
            self.assertTrue(waitForText(recipe.outPath, 'from bridge {"i.0.mix":3.4240960916}'), recipe.output())
            recipe.type("set settings.brightness.screen 0.5")
            self.assertTrue(waitForText(os.path.join(self.board, "knobwire.log"), "PWM screen brightness: 1216"))
            recipe.type("bt on")
            self.assertTrue(waitForText(recipe.outPath, 'from bridge {"btPairedName":"Demo Phone"}'), recipe.output())
        finally:
            self.assertEqual(recipe.interrupt(), [])

    def test_lumenvas_with_the_web_application(self):
        first = block("mkdir -p /var/tmp/board\n")
        recipe = Recipe(first, self.board)
        try:
            self.assertTrue(waitForText(recipe.outPath, "display connected", 40), recipe.output())
            recipe.type("set i.0.mix 5")
            self.assertTrue(waitForText(recipe.outPath, 'to bridge {"i.0.mix":5}'))
            time.sleep(2)
            other = block("python3 sim/screen_dump.py").replace("/var/tmp/board", self.board)
            subprocess.run(["bash", "-c", other.replace("python3 sim/", "python3 %s/sim/" % REPO)],
                           cwd=self.work, check=True)
            image = Image.open(os.path.join(self.work, "screen.png")).convert("RGB")
            self.assertEqual(image.size, (1024, 600))
            self.assertEqual(image.getpixel((5, 5)), (0x1C, 0x22, 0x30))  # the mixer screen's header
            self.assertTrue(waitForText(os.path.join(self.board, "lumenvas.log"), "Client connected."))
        finally:
            self.assertEqual(recipe.interrupt(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
