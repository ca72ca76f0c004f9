#!/usr/bin/env python3
"""Runs the mixer on a simulated board. Started by scripts/demo.sh inside a
private board namespace (boardns), as root; see the README.

    python3 sim/board.py --build DIR --shots DIR [--seconds N] [--script] [--color] [--x11 SOCKET]

Starts, in this order: a screen (the X display in DISPLAY, else a private
Xvfb), lumenvas, the stand-in web application, the Bluetooth module on a
pseudo-terminal bound over /dev/ttyS1, the surface on a pseudo-terminal, and
knobwire. Every program's output is shown with its name in front; a status
line says what is up. Typed commands go to the surface (fader, enc, pad,
init, play) or to the web application (set, get, bt, bank, emit, help);
"quit", Ctrl-C or the end of --seconds stop everything.

With --script, once everything is up it plays the surface's script, drags a
fader on the screen through X, sets the screen brightness and switches
Bluetooth on at the server, waits for the paired name and says "script: done".
"""
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

from screen_dump import Xwd

HERE = os.path.dirname(os.path.abspath(__file__))
BACKLIGHT = "/sys/devices/platform/backlight/backlight/backlight/brightness"
SURFACE_TTY = "/tmp/surface-tty"
WINDOW_TITLE = "QuenloGUI"
FRAME_TAG = (1022, 598)  # a pixel of the square that shows the frame's number
printLock = threading.Lock()


class Stop(Exception):
    """Ctrl-C, a signal, "quit" or the end of --seconds."""


class History:
    """Every program's output lines, in order, for waiting on."""

    def __init__(self):
        self.lines = []  # (source, line); line None when the program's output ended
        self.changed = threading.Condition()

    def add(self, source, line):
        with self.changed:
            self.lines.append((source, line))
            self.changed.notify_all()

    def mark(self):
        with self.changed:
            return len(self.lines)

    def waitFor(self, source, text, seconds, since=0):
        """The first line of `source` from index `since` on that holds `text`, or None."""
        end = time.monotonic() + seconds
        with self.changed:
            while True:
                for name, line in self.lines[since:]:
                    if name == source and line is None:
                        return None
                    if name == source and text in line:
                        return line
                since = len(self.lines)
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)


history = History()


def dieWithParent():
    # A child must not outlive the demo, even if the demo itself is killed.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Console:
    """Prefixed lines with one status line kept below them on a terminal."""

    def __init__(self):
        self.tty = sys.stdout.isatty()
        self.status = ""

    def shown(self):
        # One terminal row, or clearing it would leave the wrapped rest behind.
        return self.status[:max(10, shutil.get_terminal_size().columns - 1)]

    def line(self, text):
        with printLock:
            if self.tty:
                sys.stdout.write("\r\033[K" + text + "\n" + self.shown())
            else:
                sys.stdout.write(text + "\n")
            sys.stdout.flush()

    def setStatus(self, text):
        if text == self.status:
            return
        with printLock:
            self.status = text
            if self.tty:
                sys.stdout.write("\r\033[K" + self.shown())
            else:
                sys.stdout.write("status: " + text + "\n")
            sys.stdout.flush()


console = Console()


class Program:
    def __init__(self, name, argv, env=None, stdin=False):
        self.name = name
        environment = dict(os.environ)
        environment.update(env or {})
        self.process = subprocess.Popen(
            argv, env=environment, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, process_group=0, preexec_fn=dieWithParent)
        threading.Thread(target=self.relay, daemon=True).start()

    def relay(self):
        for raw in self.process.stdout:
            text = raw.decode("utf-8", "replace").rstrip("\n")
            console.line("%-9s| %s" % (self.name, text))
            history.add(self.name, text)
        history.add(self.name, None)

    def tell(self, line):
        try:
            self.process.stdin.write((line + "\n").encode())
            self.process.stdin.flush()
        except (BrokenPipeError, ValueError, AttributeError):
            console.line("demo     | %s is not running" % self.name)

    def stop(self, sig=signal.SIGTERM, grace=3.0):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(grace)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


# --- Screenshots -------------------------------------------------------------

class Screenshots:
    """Writes the screen to `path` whenever it changes, at most every 0.4 s."""

    def __init__(self, shotsDir, framebuffer):
        self.path = os.path.join(shotsDir, "screen.png")
        self.shotsDir = shotsDir
        self.framebuffer = framebuffer  # Xvfb's XWD file, or None to ask xwd
        self.window = None
        self.last = None
        self.stopped = threading.Event()
        self.lock = threading.Lock()

    def grab(self):
        if self.framebuffer:
            with open(self.framebuffer, "rb") as file:
                return file.read()
        if self.window is None:
            return None
        result = subprocess.run(["xwd", "-silent", "-id", self.window], capture_output=True)
        return result.stdout if result.returncode == 0 else None

    def take(self):
        with self.lock:
            data = self.grab()
            if not data or data == self.last:
                return False
            self.last = data
            png = Xwd(data).png()
            with open(self.path + ".part", "wb") as file:
                file.write(png)
            os.replace(self.path + ".part", self.path)
            return True

    def frameShown(self):
        """The number (low 24 bits) of the web application's frame on the screen."""
        data = self.grab()
        if not data:
            return None
        r, g, b = Xwd(data).pixel(FRAME_TAG[0], FRAME_TAG[1])
        return (r << 16) | (g << 8) | b

    def keep(self, name):
        """Copies the current screen to NAME.png in the shots folder."""
        with self.lock:
            if self.last:
                with open(os.path.join(self.shotsDir, name + ".png"), "wb") as file:
                    file.write(Xwd(self.last).png())

    def run(self):
        while not self.stopped.wait(0.4):
            try:
                self.take()
            except (OSError, ValueError) as error:
                console.line("demo     | screenshot failed: %s" % error)


# --- The board ---------------------------------------------------------------

class Board:
    def __init__(self, args):
        self.build = args["build"]
        self.shotsDir = args["shots"]
        self.color = args["color"]
        self.x11 = args["x11"]
        self.programs = {}
        self.up = []
        self.backlight = None
        self.started = time.monotonic()

    def start(self, name, argv, env=None, stdin=False):
        self.programs[name] = Program(name, argv, env, stdin)
        return self.programs[name]

    def need(self, source, text, seconds, label=None):
        if history.waitFor(source, text, seconds) is None:
            raise RuntimeError("%s did not say %r within %d s" % (source, text, seconds))
        self.up.append(label or source)
        self.showStatus()

    def startScreen(self):
        display = os.environ.get("DISPLAY", "")
        if display:
            # The display's socket, seen through a process outside the board.
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            os.symlink(self.x11, os.path.join("/tmp/.X11-unix", os.path.basename(self.x11)))
            self.up.append("display " + display)
            return None
        os.makedirs("/tmp/screen", exist_ok=True)
        self.start("xvfb", ["Xvfb", ":0", "-screen", "0", "1024x600x24", "-nolisten", "tcp", "-fbdir", "/tmp/screen"])
        os.environ["DISPLAY"] = ":0"
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X0"):
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("Xvfb did not start")
        self.up.append("xvfb")
        return "/tmp/screen/Xvfb_screen0"

    def findWindow(self):
        for _ in range(100):
            result = subprocess.run(["xdotool", "search", "--name", "^" + WINDOW_TITLE + "$"], capture_output=True, text=True)
            if result.stdout.split():
                return result.stdout.split()[0]
            time.sleep(0.1)
        raise RuntimeError("the lumenvas window did not appear")

    def run(self, seconds, script):
        framebuffer = self.startScreen()
        self.start("lumenvas", [os.path.join(self.build, "display/lumenvas")], {"XDG_RUNTIME_DIR": "/tmp"})
        self.start("webapp", ["node", os.path.join(HERE, "webapp.js")], stdin=True)
        self.need("webapp", "listening", 20, "web-app")
        self.start("bt", [sys.executable, os.path.join(HERE, "bt_module.py"), "--over", "/dev/ttyS1"])
        self.need("bt", "ready", 10, "bt-module")
        surfaceArgs = ["--link", SURFACE_TTY] + (["--color"] if self.color else [])
        self.start("surface", [sys.executable, os.path.join(HERE, "surface.py")] + surfaceArgs, stdin=True)
        self.need("surface", "ready", 10)
        self.start("knobwire", [os.path.join(self.build, "bridge/knobwire")], {"GD32_TTY": SURFACE_TTY})
        self.need("webapp", "bridge connected", 30, "knobwire")
        self.need("webapp", "display connected", 60, "lumenvas")
        self.window = self.findWindow()
        self.shots = Screenshots(self.shotsDir, framebuffer)
        self.shots.window = self.window
        threading.Thread(target=self.shots.run, daemon=True).start()
        threading.Thread(target=self.watchBacklight, daemon=True).start()
        console.line("demo     | up after %.1f s; screen: %s" % (time.monotonic() - self.started, self.shots.path))
        self.showStatus()
        threading.Thread(target=self.readCommands, daemon=True).start()
        self.programs["surface"].tell("play")
        if script:
            self.playScript()
        self.waitForEnd(seconds)

    def showStatus(self):
        level = "" if self.backlight is None else " | backlight %s" % self.backlight
        shots = getattr(self, "shots", None)
        screen = " | screen " + os.path.relpath(shots.path) if shots else ""
        console.setStatus("type fader N V, enc N D, pad N, set KEY V, bt on|off, help, quit | up: %s%s%s" % (
            " ".join(self.up), level, screen))

    def watchBacklight(self):
        while True:
            try:
                with open(BACKLIGHT) as file:
                    level = file.read().strip()
            except OSError:
                level = None
            if level != self.backlight:
                self.backlight = level
                console.line("backlight| level %s" % level)
                self.showStatus()
            time.sleep(0.3)

    def readCommands(self):
        surfaceWords = {"fader", "enc", "pad", "init", "play"}
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            if words[0] == "quit":
                os.kill(os.getpid(), signal.SIGINT)
                return
            target = "surface" if words[0] in surfaceWords else "webapp"
            if words[0] == "surface":
                line = line.split(None, 1)[1] if len(words) > 1 else "help"
            self.programs[target].tell(line.strip())

    def drag(self, strip, fromY, toY):
        """A finger on the screen through X: down, moved in steps, up."""
        layout = json.loads(subprocess.run(["node", os.path.join(HERE, "mixer_screen.js"), "--layout"],
                                           capture_output=True, text=True, check=True).stdout)
        x = layout["stripX"][strip] + layout["stripWidth"] // 2
        base = ["xdotool", "mousemove", "--window", self.window]
        subprocess.run(base + [str(x), str(fromY)], check=True)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        steps = 8
        for step in range(1, steps + 1):
            time.sleep(0.06)
            subprocess.run(base + [str(x), str(round(fromY + (toY - fromY) * step / steps))], check=True)
        time.sleep(0.06)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

    def waitShown(self, seconds=20):
        """Until the screen shows the last frame the web application sent; then a screenshot."""
        since = history.mark()
        self.programs["webapp"].tell("frame")
        line = history.waitFor("webapp", "frame ", 5, since)
        if line is None:
            return False
        wanted = int(line.split()[1]) & 0xFFFFFF
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.shots.frameShown() == wanted:
                self.shots.take()
                return True
            time.sleep(0.05)
        console.line("demo     | the screen did not show frame %d within %d s" % (wanted, seconds))
        return False

    def keepSettled(self, name):
        """Once the screen has settled on the web application's last frame, keeps it as NAME.png."""
        time.sleep(0.5)
        self.waitShown()
        self.shots.keep(name)

    def playScript(self):
        say = lambda text: console.line("script   | " + text)
        if history.waitFor("surface", "script done", 30) is None:
            raise RuntimeError("the surface's script did not finish")
        self.keepSettled("after-surface")
        say("surface script played; dragging fader 2 on the screen")
        since = history.mark()
        self.drag(1, 370, 296)
        if history.waitFor("surface", '"i.1.mix"', 10, since) is None:
            say("the surface did not see the dragged fader")
        self.keepSettled("after-touch")
        say("screen brightness to 50 % at the server")
        self.programs["webapp"].tell("set settings.brightness.screen 0.5")
        say("switching Bluetooth on at the server")
        since = history.mark()
        self.programs["webapp"].tell("bt on")
        if history.waitFor("webapp", '"btPairedName":"', 30, since) is None:
            say("no paired name reached the server")
        self.keepSettled("after-bluetooth")
        say("done")

    def waitForEnd(self, seconds):
        """Until the time is up or a service ends; a signal ends it sooner (Stop)."""
        end = None if seconds is None else self.started + seconds
        while end is None or time.monotonic() < end:
            for name in ("lumenvas", "knobwire", "webapp", "xvfb"):
                if self.ended(name):
                    console.line("demo     | %s ended; stopping" % name)
                    return
            time.sleep(0.2)

    def ended(self, name):
        program = self.programs.get(name)
        return program is not None and program.process.poll() is not None

    def stop(self):
        shots = getattr(self, "shots", None)
        if shots:
            shots.stopped.set()  # the last screenshot keeps the mixer, not the closing screen
            with shots.lock:
                pass
        order = ["knobwire", "surface", "bt", "webapp", "lumenvas", "xvfb"]
        for name in order:
            program = self.programs.get(name)
            if program is None:
                continue
            if name == "lumenvas" and program.process.poll() is None:
                closeWindow = os.path.join(self.build, "tests/display/close_window")
                if os.path.exists(closeWindow):
                    subprocess.run([closeWindow, WINDOW_TITLE], capture_output=True)
                    try:
                        program.process.wait(3)
                    except subprocess.TimeoutExpired:
                        pass
            program.stop()


def parseArgs(argv):
    args = {"build": "build", "shots": None, "seconds": None, "script": False, "color": False, "x11": None}
    i = 0
    while i < len(argv):
        if argv[i] in ("--build", "--shots", "--seconds", "--x11") and i + 1 < len(argv):
            args[argv[i][2:]] = argv[i + 1]
            i += 2
        elif argv[i] in ("--script", "--color"):
            args[argv[i][2:]] = True
            i += 1
        else:
            sys.exit("usage: board.py --build DIR --shots DIR [--seconds N] [--script] [--color] [--x11 SOCKET]")
    if (args["x11"] is None) != ("DISPLAY" not in os.environ):
        sys.exit("board.py: --x11 names the socket of the display in DISPLAY, and is needed with it")
    if args["seconds"] is not None:
        args["seconds"] = float(args["seconds"])
    args["shots"] = args["shots"] or os.path.join(args["build"], "demo")
    return args


def main():
    args = parseArgs(sys.argv[1:])
    os.makedirs(args["shots"], exist_ok=True)
    board = Board(args)
    stopping = threading.Event()

    def onSignal(number, _frame):
        if not stopping.is_set():
            stopping.set()
            raise Stop()

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, onSignal)
    status = 0
    try:
        board.run(args["seconds"], args["script"])
    except Stop:
        pass
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        console.line("demo     | error: %s" % error)
        status = 1
    finally:
        stopping.set()
        console.setStatus("stopping")
        board.stop()
        console.setStatus("")
        console.line("demo     | stopped")
    return status


if __name__ == "__main__":
    sys.exit(main())
