#!/usr/bin/env python3
"""Runs the mixer on a simulated board. Started by scripts/demo.sh inside a
private board namespace (boardns), as root; see the README.

    python3 sim/board.py --build DIR --shots DIR [--seconds N] [--script [--stay]]
                         [--page SOCKET] [--verbose] [--color] [--x11 SOCKET]

Starts, in this order: a screen (the X display in DISPLAY, else a private
Xvfb), lumenvas, the stand-in web application, the Bluetooth module on a
pseudo-terminal bound over /dev/ttyS1, the surface on a pseudo-terminal, and
knobwire; with --page, the live page on that Unix socket (sim/live_page.py).
Every program's output is shown with its name in front, periodic traffic only
with --verbose; a status line says what is up. Typed commands ("help" lists
them, numbered as on the screen) go to the surface or to the web application;
"quit", Ctrl-C or the end of --seconds stop everything, knobwire first.

With --script, once everything is up it plays the surface's script, drags a
fader on the screen through X, sets the screen brightness and switches
Bluetooth on at the server, waits for the paired name and ends: status 0 when
every check passed, 1 naming the failed step otherwise (--stay keeps it
running). Ctrl-C ends with 130.
"""
import codecs
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time

from screen_dump import Xwd

HERE = os.path.dirname(os.path.abspath(__file__))
BACKLIGHT = "/sys/devices/platform/backlight/backlight/backlight/brightness"
SURFACE_TTY = "/tmp/surface-tty"
WINDOW_TITLE = "QuenloGUI"
FRAME_TAG = (1022, 598)  # a pixel of the square that shows the frame's number
printLock = threading.Lock()
CLEAR_FOOTER = "\r\033[K\033[A\r\033[K"  # the typing row, then the status row above it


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
    """Prefixed lines above a footer kept at the bottom of a terminal: the status
    line and, below it, what is being typed, so that output never hides it.
    Elsewhere (a pipe, a file) plain lines, the status as "status: TEXT"."""

    def __init__(self):
        self.tty = sys.stdout.isatty() and sys.stdin.isatty()
        self.footerShown = False
        self.status = ""
        self.typed = ""
        self.page = None  # the live page, told the status too

    def footer(self):
        # One terminal row each, or clearing them would leave the wrapped rest behind.
        columns = max(10, shutil.get_terminal_size().columns - 1)
        return self.status[:columns] + "\n> " + self.typed[-(columns - 2):]

    def write(self, text):
        with printLock:
            sys.stdout.write(text)
            sys.stdout.flush()

    def line(self, text):
        if self.footerShown:
            self.write(CLEAR_FOOTER + text + "\n" + self.footer())
        elif self.tty:
            self.write("\r\033[K" + text + "\n")
        else:
            self.write(text + "\n")

    def setStatus(self, text):
        if self.page:
            self.page.setStatus(text)
        if text == self.status:
            return
        self.status = text
        if self.footerShown:
            self.write(CLEAR_FOOTER + self.footer())
        elif not self.tty:
            self.write("status: " + text + "\n")

    def setTyped(self, text):
        self.typed = text
        self.write(CLEAR_FOOTER + self.footer())

    def begin(self):
        """Takes the terminal's typing over (no echo, whole lines kept here); Ctrl-C still signals."""
        if not self.tty:
            return
        self.saved = termios.tcgetattr(0)
        mode = termios.tcgetattr(0)
        mode[3] &= ~(termios.ICANON | termios.ECHO)
        mode[6][termios.VMIN], mode[6][termios.VTIME] = 1, 0
        termios.tcsetattr(0, termios.TCSANOW, mode)
        self.footerShown = True
        self.write(self.footer())

    def end(self):
        """Gives the terminal back as it was."""
        if self.footerShown:
            self.footerShown = False
            termios.tcsetattr(0, termios.TCSANOW, self.saved)
            self.write(CLEAR_FOOTER)

    def lines(self):
        """Typed lines; on a terminal, edited here with Backspace and Ctrl-U."""
        if not self.tty:
            yield from sys.stdin
            return
        decoder = codecs.getincrementaldecoder("utf-8")("replace")
        escape = False
        while True:
            data = os.read(0, 256)
            if not data:
                return
            for char in decoder.decode(data):
                if escape:
                    escape = not (char.isalpha() or char == "~")  # the end of a cursor key's sequence
                elif char == "\033":
                    escape = True
                elif char in "\r\n":
                    line, self.typed = self.typed, ""
                    self.line("> " + line)
                    yield line
                elif char in "\x7f\b":
                    self.setTyped(self.typed[:-1])
                elif char == "\x15":
                    self.setTyped("")
                elif char == "\x04" and not self.typed:
                    yield "quit"
                elif char.isprintable():
                    self.setTyped(self.typed + char)


console = Console()


lastShown = {}


def periodic(name, text):
    """Whether a line is routine traffic that repeats by itself: the bridge's
    Bluetooth status polls with their answers, and a status the server
    already has. Shown only with --verbose."""
    if name == "bt" and (text.startswith("from bridge A5 04 1B ") or text.startswith("to bridge A5 05 1B ")):
        return True
    if name == "webapp" and text.startswith('from bridge {"btStatus":'):
        repeated = lastShown.get(name) == text
        lastShown[name] = text
        return repeated
    return False


class Program:
    verbose = False
    onPanel = None  # takes the surface's "panel" lines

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
            if self.name == "surface" and text.startswith("panel "):
                if Program.onPanel:
                    Program.onPanel(text[6:])
                continue
            if Program.verbose or not periodic(self.name, text):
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

    def dump(self):
        data = self.grab()
        return Xwd(data) if data else None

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

class ScriptFailed(Exception):
    """A step of --script that did not do what it should."""


# What can be typed, numbered as on the screen: (words, usage, what it does).
COMMANDS = [
    ("fader", "fader N V", "move fader N (1-9, In 1 to Main) to V (0 bottom to 1 top), on the surface"),
    ("enc", "enc N D", "turn encoder N (1-5) by D detents (negative to the left), on the surface"),
    ("pad", "pad N", "press pad N (1-6), on the surface"),
    ("button", "button N", "press bank button N (1-4), on the surface"),
    ("init", "init", "restart the surface (it says INIT)"),
    ("play", "play", "play the surface's script (a fader ride, an encoder, a pad, a bank)"),
    ("set", "set KEY VALUE", "change a value at the web application and send it to the bridge"),
    ("get", "get KEY", "print a value held by the web application"),
    ("bt", "bt on|off", "switch Bluetooth at the web application"),
    ("bank", "bank N", "select bank N (1-4) at the web application"),
    ("emit", "emit JSON", "send a message to the bridge as is"),
    ("frame", "frame", "print the number of the last frame sent to the screen"),
    ("verbose", "verbose on|off", "show or hide periodic traffic (Bluetooth status polls)"),
    ("help", "help", "this list"),
    ("quit", "quit", "stop everything (as Ctrl-C does)"),
]
USAGE = {word: usage for word, usage, _ in COMMANDS}


def whole(text, low, high):
    """`text` as a whole number from low to high, or None."""
    try:
        value = int(text)
    except ValueError:
        return None
    return value if low <= value <= high else None


def translate(line):
    """A typed command as (program, line) in that program's own terms, or
    ("error", reason). Console numbers start at 1, as the screen's do."""
    words = line.split()
    what, args = words[0], words[1:]
    if what not in USAGE:
        return "error", "unknown command: %s (try help)" % what
    count = {"fader": 2, "enc": 2, "pad": 1, "button": 1, "bank": 1, "bt": 1, "verbose": 1, "get": 1}.get(what, 0)
    if what in ("set", "emit"):
        if len(args) < (2 if what == "set" else 1):
            return "error", "usage: " + USAGE[what]
        return "webapp", line.strip()  # a text value keeps its spaces
    if len(args) != count:
        return "error", "usage: " + USAGE[what]
    ranges = {"fader": 9, "enc": 5, "pad": 6, "button": 4, "bank": 4}
    if what in ranges:
        number = whole(args[0], 1, ranges[what])
        if number is None:
            return "error", "%s: N is from 1 to %d" % (what, ranges[what])
        if what == "fader":
            try:
                position = float(args[1])
            except ValueError:
                position = None
            if position is None or not 0 <= position <= 1:
                return "error", "fader: V is a position from 0 (bottom) to 1 (top)"
            return "surface", "fader %d %s" % (number - 1, args[1])
        if what == "enc":
            detents = whole(args[1], -100, 100)
            if detents is None or detents == 0:
                return "error", "enc: D is a whole number of detents, -100 to 100, not 0"
            return "surface", "enc %d %d" % (number - 1, detents)
        if what == "bank":
            return "webapp", "bank %d" % number
        return "surface", "%s %d" % ("bank" if what == "button" else "pad", number - 1)
    if what in ("bt", "verbose") and args[0] not in ("on", "off"):
        return "error", "usage: " + USAGE[what]
    if what in ("init", "play"):
        return "surface", what
    if what in ("help", "quit", "verbose"):
        return "demo", " ".join(words)
    return "webapp", " ".join(words)


# --- The board ---------------------------------------------------------------

class Board:
    def __init__(self, args):
        self.build = args["build"]
        self.shotsDir = args["shots"]
        self.color = args["color"]
        self.x11 = args["x11"]
        self.pageSocket = args["page"]
        self.stay = args["stay"]
        self.programs = {}
        self.up = []
        self.backlight = None
        self.started = time.monotonic()
        self.finished = threading.Event()  # "quit"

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

    def windowOrigin(self):
        result = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                                capture_output=True, text=True, check=True)
        values = dict(line.split("=", 1) for line in result.stdout.split())
        return int(values["X"]), int(values["Y"])

    def startPage(self):
        from live_page import LivePage, Pointer  # needs python3-websockets and python3-pil
        origin = (0, 0) if self.framebuffer else self.windowOrigin()
        # Xvfb's screen is a file to read; a window elsewhere costs an xwd run a look.
        poll = 0.02 if self.framebuffer else 0.25
        self.page = LivePage(self.pageSocket, self.shots.dump, poll, Pointer(os.environ["DISPLAY"], origin), (1024, 600))
        Program.onPanel = lambda text: self.page.setPanel(json.loads(text))
        self.page.start()
        console.page = self.page

    def run(self, seconds, script):
        self.framebuffer = self.startScreen()
        self.start("lumenvas", [os.path.join(self.build, "display/lumenvas")], {"XDG_RUNTIME_DIR": "/tmp"})
        self.start("webapp", ["node", os.path.join(HERE, "webapp.js")], stdin=True)
        self.need("webapp", "listening", 20, "web-app")
        self.start("bt", [sys.executable, os.path.join(HERE, "bt_module.py"), "--over", "/dev/ttyS1"])
        self.need("bt", "ready", 10, "bt-module")
        surfaceArgs = ["--link", SURFACE_TTY, "--panel"] + (["--color"] if self.color else [])
        self.start("surface", [sys.executable, os.path.join(HERE, "surface.py")] + surfaceArgs, stdin=True)
        self.need("surface", "ready", 10)
        self.start("knobwire", [os.path.join(self.build, "bridge/knobwire")], {"GD32_TTY": SURFACE_TTY})
        self.need("webapp", "bridge connected", 30, "knobwire")
        self.need("webapp", "display connected", 60, "lumenvas")
        self.window = self.findWindow()
        self.shots = Screenshots(self.shotsDir, self.framebuffer)
        self.shots.window = self.window
        if self.pageSocket:
            self.startPage()
        threading.Thread(target=self.shots.run, daemon=True).start()
        threading.Thread(target=self.watchBacklight, daemon=True).start()
        console.line("demo     | up after %.1f s; screen: %s" % (time.monotonic() - self.started, self.shots.path))
        self.showStatus()
        threading.Thread(target=self.readCommands, daemon=True).start()
        self.programs["surface"].tell("play")
        if script:
            self.playScript()
            if not self.stay:
                return
        self.waitForEnd(seconds)

    def showStatus(self):
        level = "" if self.backlight is None else " | backlight %s" % self.backlight
        shots = getattr(self, "shots", None)
        screen = " | screen " + os.path.relpath(shots.path) if shots else ""
        console.setStatus("help lists the commands | up: %s%s%s" % (" ".join(self.up), level, screen))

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
        for line in console.lines():
            words = line.split()
            if not words:
                continue
            target, text = translate(line)
            if target == "error":
                console.line("demo     | " + text)
            elif target == "demo":
                self.demoCommand(words)
                if words[0] == "quit":
                    return
            else:
                self.programs[target].tell(text)

    def demoCommand(self, words):
        if words[0] == "help":
            for _, usage, what in COMMANDS:
                console.line("demo     | %-15s %s" % (usage, what))
        elif words[0] == "verbose":
            Program.verbose = words[1] == "on"
        elif words[0] == "quit":
            self.finished.set()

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
        return False

    def keepSettled(self, name):
        """Once the screen has settled on the web application's last frame, keeps it as NAME.png."""
        time.sleep(0.5)
        if not self.waitShown():
            raise ScriptFailed("the screen did not show the web application's last frame for %s.png" % name)
        self.shots.keep(name)

    def playScript(self):
        say = lambda text: console.line("script   | " + text)

        def expect(found, failure):
            if found is None:
                raise ScriptFailed(failure)

        expect(history.waitFor("surface", "script done", 30), "the surface's script did not finish")
        self.keepSettled("after-surface")
        say("surface script played; dragging fader 2 on the screen")
        since = history.mark()
        self.drag(1, 370, 296)
        expect(history.waitFor("surface", '"i.1.mix"', 10, since), "the surface did not see the dragged fader")
        self.keepSettled("after-touch")
        say("screen brightness to 50 % at the server")
        since = history.mark()
        self.programs["webapp"].tell("set settings.brightness.screen 0.5")
        expect(history.waitFor("knobwire", "PWM screen brightness: 1216", 10, since), "the backlight was not set")
        say("switching Bluetooth on at the server")
        since = history.mark()
        self.programs["webapp"].tell("bt on")
        expect(history.waitFor("webapp", '"btPairedName":"', 30, since), "no paired name reached the server")
        self.keepSettled("after-bluetooth")
        say("done: every check passed")

    def waitForEnd(self, seconds):
        """Until the time is up, "quit" or a service ends; a signal ends it sooner (Stop)."""
        end = None if seconds is None else self.started + seconds
        while end is None or time.monotonic() < end:
            for name in ("lumenvas", "knobwire", "webapp", "xvfb"):
                if self.ended(name):
                    raise RuntimeError("%s ended by itself" % name)
            if self.finished.wait(0.2):
                return

    def ended(self, name):
        program = self.programs.get(name)
        return program is not None and program.process.poll() is not None

    def stop(self):
        shots = getattr(self, "shots", None)
        if shots:
            shots.stopped.set()  # the last screenshot keeps the mixer, not the closing screen
            with shots.lock:
                pass
        # Each program before the stand-ins it talks to, so that none of them
        # sees its peer vanish.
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


USAGE_LINE = ("usage: board.py --build DIR --shots DIR [--seconds N] [--script [--stay]] [--page SOCKET] "
              "[--verbose] [--color] [--x11 SOCKET]")


def parseArgs(argv):
    args = {"build": "build", "shots": None, "seconds": None, "script": False, "stay": False, "color": False,
            "x11": None, "page": None, "verbose": False}
    i = 0
    while i < len(argv):
        if argv[i] in ("--build", "--shots", "--seconds", "--x11", "--page") and i + 1 < len(argv):
            args[argv[i][2:]] = argv[i + 1]
            i += 2
        elif argv[i] in ("--script", "--stay", "--color", "--verbose"):
            args[argv[i][2:]] = True
            i += 1
        else:
            sys.exit(USAGE_LINE)
    if (args["x11"] is None) != ("DISPLAY" not in os.environ):
        sys.exit("board.py: --x11 names the socket of the display in DISPLAY, and is needed with it")
    if args["seconds"] is not None:
        try:
            args["seconds"] = float(args["seconds"])
        except ValueError:
            args["seconds"] = -1
        if not 0 < args["seconds"] < 1e9:
            sys.exit("board.py: --seconds takes a number of seconds above 0")
    args["shots"] = args["shots"] or os.path.join(args["build"], "demo")
    return args


def main():
    args = parseArgs(sys.argv[1:])
    os.makedirs(args["shots"], exist_ok=True)
    Program.verbose = args["verbose"]
    board = Board(args)
    stopping = threading.Event()
    caught = []

    def onSignal(number, _frame):
        if not stopping.is_set():
            stopping.set()
            caught.append(number)
            raise Stop()

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, onSignal)
    status = 0
    try:
        console.begin()
        board.run(args["seconds"], args["script"])
    except Stop:
        status = 128 + caught[0]  # as a shell reports a program ended by that signal
    except ScriptFailed as failure:
        console.line("script   | failed: %s" % failure)
        status = 1
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        console.line("demo     | error: %s" % error)
        status = 1
    finally:
        stopping.set()
        console.end()
        console.setStatus("stopping")
        board.stop()
        console.setStatus("")
        console.line("demo     | stopped")
    return status


if __name__ == "__main__":
    sys.exit(main())
